/*
 * Forks a child, wires its standard streams to pipes, prepares it and calls execve, while the
 * parent feeds input and gathers both outputs until they close or the deadline passes. A fourth
 * pipe, close-on-exec, tells the parent how the start went: a report means a step failed, plain
 * end of file means execve took over. The parent reads that pipe first, so the timeout counts only
 * from then on. Waiting for the child comes last and fills in the exit code or signal, which
 * describe turns into text.
 */
#include "run_binary.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace runlatch_test {
namespace {

// Which preparation failed in the child, sent back through a pipe that
// closes itself when execve succeeds.
enum ChildStage : int { stage_setup = 1, stage_exec = 2 };

struct ChildReport {
  int stage;
  int error;
};

// Uses _exit so that the forked copy runs none of the test program's exit handlers and flushes
// none of its copied stdio buffers.
[[noreturn]] void child_fails(int report_fd, int stage, int error) {
  ChildReport report{stage, error};
  ssize_t ignored = ::write(report_fd, &report, sizeof report);
  (void)ignored;
  ::_exit(127);
}

// Monotonic, so setting the system clock does not move a deadline. 5 s and 250999999 ns give 5250.
long long now_ms() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The result points into the strings of `texts`, which must outlive it and stay unchanged. The
// closing null is the end mark execve needs.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// The -1 left behind marks the stream as finished: poll skips it and a second call does nothing.
void close_if_open(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

RunResult run_binary(const RunRequest& request) {
  RunResult result;
  if (request.argv.empty()) {
    result.exec_error = EINVAL;
    return result;
  }
  // A child that stops reading its input must not end the test with SIGPIPE;
  // the child itself gets the default back.
  ::signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> argv = request.argv;
  std::vector<std::string> environment = request.environment;
  std::vector<char*> argv_pointers = pointers(argv);
  std::vector<char*> environment_pointers = pointers(environment);

  int input[2], output[2], error[2], report[2];
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0 ||
      ::pipe2(error, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) {
    result.setup_error = errno;
    return result;
  }

  pid_t child = ::fork();
  if (child < 0) {
    result.setup_error = errno;
    for (int fd :
         {input[0], input[1], output[0], output[1], error[0], error[1], report[0], report[1]}) {
      ::close(fd);
    }
    return result;
  }
  if (child == 0) {
    ::setsid();
    ::signal(SIGPIPE, SIG_DFL);
    // A signal mask survives both fork and execve, so one blocked in the test program would stay
    // blocked in the program under test.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Descriptors made by dup2 lack the close-on-exec flag, so these three stay open across execve
    // while the original pipe ends close.
    if (::dup2(input[0], STDIN_FILENO) < 0 || ::dup2(output[1], STDOUT_FILENO) < 0 ||
        ::dup2(error[1], STDERR_FILENO) < 0) {
      child_fails(report[1], stage_setup, errno);
    }
    if (request.child_setup) {
      int failed = request.child_setup();
      if (failed != 0) child_fails(report[1], stage_setup, failed);
    }
    if (!request.working_folder.empty() && ::chdir(request.working_folder.c_str()) != 0) {
      child_fails(report[1], stage_setup, errno);
    }
    // Groups go before the user, since after setuid to an ordinary user the process may no longer
    // change them.
    if (request.group && (::setgroups(0, nullptr) != 0 || ::setgid(*request.group) != 0)) {
      child_fails(report[1], stage_setup, errno);
    }
    if (request.user && ::setuid(*request.user) != 0) child_fails(report[1], stage_setup, errno);
    if (request.umask) ::umask(*request.umask);
    ::execve(argv_pointers[0], argv_pointers.data(), environment_pointers.data());
    child_fails(report[1], stage_exec, errno);
  }

  ::close(input[0]);
  ::close(output[1]);
  ::close(error[1]);
  ::close(report[1]);

  ChildReport child_report{0, 0};
  ssize_t got;
  // Blocks until the child reports or execve closes the last write end; the parent's own copy had
  // to be closed first, or end of file would never come.
  while ((got = ::read(report[0], &child_report, sizeof child_report)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof child_report)) {
    if (child_report.stage == stage_setup) result.setup_error = child_report.error;
    if (child_report.stage == stage_exec) result.exec_error = child_report.error;
  } else {
    result.started = true;
  }

  int input_fd = input[1], output_fd = output[0], error_fd = error[0];
  std::size_t input_sent = 0;
  if (request.standard_input.empty()) close_if_open(input_fd);
  for (int fd : {input_fd, output_fd, error_fd}) {
    // Without this, a write of large input could block while the child is itself stuck on a full
    // output pipe, and neither would go on.
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  const long long deadline = now_ms() + request.timeout_ms;
  while (output_fd >= 0 || error_fd >= 0) {
    long long left = deadline - now_ms();
    if (left <= 0) {
      // The child's setsid made it leader of a group numbered by its pid, so the negative pid also
      // reaches descendants still in that group.
      result.timed_out = true;
      ::kill(-child, SIGKILL);
      ::kill(child, SIGKILL);
      break;
    }
    // poll ignores entries with a negative descriptor and sets their revents to 0, so closed
    // streams can keep their places.
    struct pollfd watched[3] = {
        {input_fd, POLLOUT, 0}, {output_fd, POLLIN, 0}, {error_fd, POLLIN, 0}};
    int ready = ::poll(watched, 3, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (input_fd >= 0 && watched[0].revents != 0) {
      ssize_t put = ::write(input_fd, request.standard_input.data() + input_sent,
                            request.standard_input.size() - input_sent);
      if (put > 0) input_sent += static_cast<std::size_t>(put);
      // With SIGPIPE ignored, a child that closed its input shows up here as EPIPE, which ends the
      // feeding but not the run.
      if ((put < 0 && errno != EAGAIN && errno != EINTR) ||
          input_sent == request.standard_input.size()) {
        close_if_open(input_fd);
      }
    }
    struct {
      int* fd;
      std::string* into;
      short events;
    } readers[] = {{&output_fd, &result.standard_output, watched[1].revents},
                   {&error_fd, &result.standard_error, watched[2].revents}};
    for (auto& reader : readers) {
      if (*reader.fd < 0 || reader.events == 0) continue;
      char buffer[4096];
      // One read a pass; 10000 waiting bytes can take three passes, 4096, 4096 and 1808, and a
      // later read of 0 closes the stream.
      ssize_t read_now = ::read(*reader.fd, buffer, sizeof buffer);
      if (read_now > 0) {
        reader.into->append(buffer, static_cast<std::size_t>(read_now));
      } else if (read_now == 0 || (errno != EAGAIN && errno != EINTR)) {
        close_if_open(*reader.fd);
      }
    }
  }
  close_if_open(input_fd);
  close_if_open(output_fd);
  close_if_open(error_fd);

  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return result;
  }
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

std::string describe(const RunResult& result) {
  std::string text;
  // Order matters: a failed start also exits with 127 and a timed-out child also ends by a signal,
  // so the causes are tested before the plain endings.
  if (result.setup_error != 0) {
    text = std::string("the child's preparation failed: ") + std::strerror(result.setup_error);
  } else if (result.exec_error != 0) {
    text = std::string("the program could not be started: ") + std::strerror(result.exec_error);
  } else if (result.timed_out) {
    text = "killed after the timeout";
  } else if (result.exited) {
    text = "exited with code " + std::to_string(result.exit_code);
  } else {
    text = "ended by signal " + std::to_string(result.signal);
  }
  if (!result.standard_error.empty()) text += "; standard error: " + result.standard_error;
  return text;
}

}  // namespace runlatch_test
