/*
 * Starts the program under test as a forked child, and supplies the expected texts and file
 * helpers that tests compare its work with. A start first settles the environment and arguments,
 * puts the program under the emulator where the build has one, and takes raw pointers to the
 * result before forking; the child then turns itself into the program. A captured run learns of a
 * failed start through a report pipe, then feeds and drains the other pipes in one poll loop until
 * both outputs end or the deadline passes. An uncaptured start returns at once and leaves the
 * child to be waited for separately.
 */
#include "real_process.h"

#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace runlatch_test {
namespace {

// Which preparation failed in the child, sent back through a pipe that
// closes itself when execve succeeds.
enum ChildStage : int { stage_setup = 1, stage_exec = 2 };

// Crosses the pipe as raw bytes between two copies of the same process, so it must stay a plain
// struct without pointers. It is far below PIPE_BUF, so it arrives whole or not at all.
struct ChildReport {
  int stage;
  int error;
};

// Ends with _exit rather than exit, so that the child neither flushes the stdio buffers it copied
// from the test nor runs the test's exit handlers. A report_fd of -1 means that nobody listens,
// and code 127 is then the only sign.
[[noreturn]] void child_fails(int report_fd, int stage, int error) {
  if (report_fd >= 0) {
    ChildReport report{stage, error};
    ssize_t ignored = ::write(report_fd, &report, sizeof report);
    (void)ignored;
  }
  ::_exit(127);
}

// Monotonic, so that a change of the machine's date moves no deadline. For example, 5 s and
// 250000000 ns give 5250.
long long now_ms() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

#ifdef RUNLATCH_TEST_EMULATOR
// The machine field of an ELF file (little-endian), or 0 for any other file.
int elf_machine(const char* path) {
  // The machine field is the two bytes at offset 18, so 20 bytes are just enough. A shorter file,
  // such as a tiny script, counts as no ELF file.
  unsigned char header[20];
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  ssize_t got = ::read(fd, header, sizeof header);
  ::close(fd);
  if (got != static_cast<ssize_t>(sizeof header) || std::memcmp(header, "\177ELF", 4) != 0)
    return 0;
  // The low byte comes first: 0xB7 0x00 gives 183.
  return header[18] | header[19] << 8;
}
#endif

// The array execve wants, ended by a null pointer. The pointers lead into the strings of `texts`,
// so that vector must outlive them and must not change afterwards; callers therefore build this
// last.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

std::vector<std::string> with_pinned_date(std::vector<std::string> environment) {
  const std::string preload = "LD_PRELOAD=";
  for (std::string& entry : pinned_date_environment()) {
    // A moment the test pins itself stands.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    // The names compared include the "=", so a variable whose name merely begins alike does not
    // match. LD_PRELOAD is let through because it is merged below instead of skipped.
    if (name != preload && std::any_of(environment.begin(), environment.end(), [&](const auto& e) {
          return e.compare(0, name.size(), name) == 0;
        })) {
      continue;
    }
    // A library the test preloads itself is loaded with the clock.
    auto own = std::find_if(environment.begin(), environment.end(), [&](const std::string& e) {
      return e.compare(0, preload.size(), preload) == 0;
    });
    // With LD_PRELOAD=/a.so from the test and /clock.so as the clock, the entry becomes
    // LD_PRELOAD=/a.so:/clock.so. A second LD_PRELOAD entry would not do, since the loader does
    // not join the two.
    if (entry.compare(0, preload.size(), preload) == 0 && own != environment.end()) {
      *own += ":" + entry.substr(preload.size());
      continue;
    }
    environment.push_back(std::move(entry));
  }
  return environment;
}

void close_if_open(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// In the child, after fork: the standard handles, the request's folder,
// user, mask, limits and closed handles, then the program. Only system
// calls, but for the request's own setup.
[[noreturn]] void become_program(const RunRequest& request, char* const* argv, char* const* envp,
                                 int input, int output, int error, int report_fd) {
  ::setsid();
  ::signal(SIGPIPE, SIG_DFL);
  // A signal mask survives both fork and execve, so signals the test has blocked would stay
  // blocked in the program.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // dup2 leaves close-on-exec off on the copies, so handles 0 to 2 survive execve while the pipe
  // ends they came from do not.
  if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 ||
      ::dup2(error, STDERR_FILENO) < 0) {
    child_fails(report_fd, stage_setup, errno);
  }
  // Nothing of the test's own reaches the program but the report pipe,
  // which closes itself on execve.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  // Runs before the change of user, so it still has the test's rights. A handle it opens without
  // close-on-exec reaches the program, because the marking above is already done.
  if (request.child_setup) {
    int failed = request.child_setup();
    if (failed != 0) child_fails(report_fd, stage_setup, failed);
  }
  // A relative argv[0] is looked up from this folder, since execve comes later.
  if (!request.working_folder.empty() && ::chdir(request.working_folder.c_str()) != 0) {
    child_fails(report_fd, stage_setup, errno);
  }
  // Groups go before the user: once setuid has given up root, the process may no longer change
  // them.
  if (request.group && (::setgroups(0, nullptr) != 0 || ::setgid(*request.group) != 0)) {
    child_fails(report_fd, stage_setup, errno);
  }
  if (request.user && ::setuid(*request.user) != 0) child_fails(report_fd, stage_setup, errno);
  if (request.umask) ::umask(*request.umask);
  if (request.close_input) ::close(STDIN_FILENO);
  if (request.close_output) ::close(STDOUT_FILENO);
  // Once both ends are closed, standard output is the pipe's only writer and there is no reader,
  // so a write raises SIGPIPE, or fails with EPIPE if the program ignores it.
  if (request.broken_output) {
    int ends[2];
    if (::pipe(ends) != 0) child_fails(report_fd, stage_setup, errno);
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[0]);
    ::close(ends[1]);
  }
  // Comes after the steps above because it caps new handles: under a small limit the pipe just
  // above could not be made. Handles already open stay open.
  if (request.file_limit >= 0) {
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(request.file_limit);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) child_fails(report_fd, stage_setup, errno);
  }
  ::execve(argv[0], argv, envp);
  // Reached only when execve has failed, as on success it does not return.
  child_fails(report_fd, stage_exec, errno);
}

}  // namespace

// The result tells a failed preparation, a failed execve and a program that ran apart. In the
// first two cases the child still ends with code 127, so `exited` is set as well; look at the
// error fields first.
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
  std::vector<std::string> environment = with_pinned_date(request.environment);
  // May replace both vectors, so it has to come before the pointers into them are taken.
  through_emulator_when_foreign(argv, environment);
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
    become_program(request, argv_pointers.data(), environment_pointers.data(), input[0], output[1],
                   error[1], report[1]);
  }

  ::close(input[0]);
  ::close(output[1]);
  ::close(error[1]);
  ::close(report[1]);

  ChildReport child_report{0, 0};
  ssize_t got;
  // Blocks until the child has either reported or become the program. End of file, a read of 0,
  // means execve succeeded and closed the last write end; that is why the parent had to close its
  // own copy first.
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
  // With nothing to send, the program sees end of file at once.
  if (request.standard_input.empty()) close_if_open(input_fd);
  // Without O_NONBLOCK a large input could block the test in write while the program is blocked on
  // a full output pipe, and neither would move again.
  for (int fd : {input_fd, output_fd, error_fd}) {
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  const long long deadline = now_ms() + request.timeout_ms;
  // Runs until both outputs reach end of file, not until the child exits. A process the program
  // leaves behind with an output still open therefore keeps the loop going up to the deadline.
  while (output_fd >= 0 || error_fd >= 0) {
    long long left = deadline - now_ms();
    if (left <= 0) {
      // The child's setsid made its id a group id too, so the negative id also reaches the
      // processes it started within that group. The handles are closed and the child is reaped
      // below as usual.
      result.timed_out = true;
      ::kill(-child, SIGKILL);
      ::kill(child, SIGKILL);
      break;
    }
    // poll passes over entries whose handle is -1, so closed pipes can keep their place and the
    // indexes below stay fixed.
    struct pollfd watched[3] = {
        {input_fd, POLLOUT, 0}, {output_fd, POLLIN, 0}, {error_fd, POLLIN, 0}};
    int ready = ::poll(watched, 3, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    // Any event counts, not just POLLOUT: when the program has closed its input, the write fails
    // with EPIPE and the pipe is closed here.
    if (input_fd >= 0 && watched[0].revents != 0) {
      ssize_t put = ::write(input_fd, request.standard_input.data() + input_sent,
                            request.standard_input.size() - input_sent);
      if (put > 0) input_sent += static_cast<std::size_t>(put);
      if ((put < 0 && errno != EAGAIN && errno != EINTR) ||
          input_sent == request.standard_input.size()) {
        close_if_open(input_fd);
      }
    }
    // Pairs each output with its string and events. A hang-up without data also counts as an
    // event, as it takes a read of 0 to notice the end.
    struct {
      int* fd;
      std::string* into;
      short events;
    } readers[] = {{&output_fd, &result.standard_output, watched[1].revents},
                   {&error_fd, &result.standard_error, watched[2].revents}};
    for (auto& reader : readers) {
      if (*reader.fd < 0 || reader.events == 0) continue;
      char buffer[4096];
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

// The order of the tests matters: a failed start also has an exit code, and a timed-out run also
// has a signal, so the causes are asked for before the ways of ending.
std::string describe(const RunResult& result) {
  std::string text;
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

// If the pipe cannot be made both ends stay -1, and a process started with this gate does not
// wait.
StartGate::StartGate() {
  if (::pipe2(ends_, O_CLOEXEC) != 0) ends_[0] = ends_[1] = -1;
}

StartGate::~StartGate() {
  close_if_open(ends_[0]);
  close_if_open(ends_[1]);
}

// Nothing is written: closing the last write end gives every waiting reader end of file at once.
// Opening again is harmless, and destroying the gate opens it too.
void StartGate::open() {
  close_if_open(ends_[0]);
  close_if_open(ends_[1]);
}

pid_t start_process(const RunRequest& request, const std::string& output_path,
                    const StartGate* gate) {
  std::vector<std::string> argv = request.argv;
  std::vector<std::string> environment = with_pinned_date(request.environment);
  through_emulator_when_foreign(argv, environment);
  std::vector<char*> argv_pointers = pointers(argv);
  std::vector<char*> environment_pointers = pointers(environment);
  int gate_reader = gate != nullptr ? gate->reader() : -1;
  int gate_writer = gate != nullptr ? gate->writer() : -1;
  // Copied before the fork, since copying strings allocates memory, which a child forked from a
  // threaded process should not do.
  RunRequest plain = request;
  plain.child_setup = nullptr;
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  // The child's own copy of the write end would keep its read below from ever seeing end of file.
  if (gate_writer >= 0) ::close(gate_writer);
  if (gate_reader >= 0) {
    char byte;
    while (::read(gate_reader, &byte, 1) != 0 && errno == EINTR) {
    }
  }
  // O_APPEND lets several processes share one output file without writing over each other.
  int out = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  int null = ::open("/dev/null", O_RDONLY);
  if (out < 0 || null < 0) ::_exit(126);
  // There is no report pipe here, so a failed preparation or execve shows only as exit code 127.
  become_program(plain, argv_pointers.data(), environment_pointers.data(), null, out, out, -1);
}

int wait_process(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

std::optional<int> wait_process(pid_t pid, int timeout_ms) {
  const long long deadline = now_ms() + timeout_ms;
  int status = 0;
  for (;;) {
    // Asked before the deadline is looked at, so a child that has already ended gives its status
    // even with a timeout of 0.
    pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return status;
    if (got < 0 && errno != EINTR) return std::nullopt;
    // The child may still be waiting at a gate, before its setsid, and then no group has its id;
    // the second kill covers that. The wait that follows reaps the child, so no zombie is left.
    if (now_ms() > deadline) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      wait_process(pid);
      return std::nullopt;
    }
    struct timespec pause = {0, 2 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
}

bool exited_with_zero(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

TempFolder::TempFolder(const std::string& purpose) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/runlatch-" + purpose + "-XXXXXX";
  // mkdtemp writes the chosen name over the X's in `pattern` itself.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  char* real = ::realpath(pattern.c_str(), nullptr);
  path_ = real != nullptr ? real : pattern;
  std::free(real);
}

// FTW_DEPTH visits a folder's contents before the folder, which remove needs to find empty.
// FTW_PHYS removes symbolic links themselves instead of following them out of the folder.
TempFolder::~TempFolder() {
  ::nftw(
      path_.c_str(),
      [](const char* entry, const struct stat*, int, struct FTW*) { return ::remove(entry); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> pinned_date_environment() {
  std::vector<std::string> entries = {std::string("LD_PRELOAD=") + RUNLATCH_PINNED_CLOCK,
                                      std::string("PINNED_CLOCK_START=") + pinned_moment};
#ifdef RUNLATCH_SANITIZED
  // The sanitizers' runtime, loaded behind the preloaded clock, would
  // refuse to start.
  entries.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
#endif
  return entries;
}

void through_emulator_when_foreign(std::vector<std::string>& argv,
                                   std::vector<std::string>& environment) {
#ifdef RUNLATCH_TEST_EMULATOR
  // Under qemu-user /proc/self/exe is the emulated program.
  static const int own_machine = elf_machine("/proc/self/exe");
  // Only programs of the same machine type as the tests go through the emulator. Scripts and
  // unreadable files give 0 and are left alone.
  if (argv.empty() || own_machine == 0 || elf_machine(argv[0].c_str()) != own_machine) return;
  std::vector<std::string> emulated = {RUNLATCH_TEST_EMULATOR, "-L", RUNLATCH_TEST_EMULATOR_ROOT,
                                       "-0", argv[0]};
  std::vector<std::string> kept;
  for (std::string& entry : environment) {
    if (entry.rfind("LD_PRELOAD=", 0) == 0) {
      emulated.push_back("-E");
      emulated.push_back(entry);
    } else {
      kept.push_back(entry);
    }
  }
  // {"/b/prog", "x"} becomes the emulator, -L and its root, -0 /b/prog, -E with the preload entry,
  // then /b/prog x. The path stands twice: after -0 as the argv[0] the program sees, and later as
  // the file to load.
  emulated.insert(emulated.end(), argv.begin(), argv.end());
  argv = std::move(emulated);
  environment = std::move(kept);
#else
  (void)argv;
  (void)environment;
#endif
}

std::string today() {
  // "YYYY-MM-DD" turned round.
  const std::string moment = pinned_moment;
  // "2024-02-29 12:00:00" gives "02", "29" and "2024", so "02-29-2024".
  return moment.substr(5, 2) + "-" + moment.substr(8, 2) + "-" + moment.substr(0, 4);
}

// Changes ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 letters,
// pass unchanged.
std::string capitals(std::string text) {
  for (char& byte : text) {
    if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 'a' + 'A');
  }
  return text;
}

std::string record(const std::string& command) {
  return today() + " " + capitals(command) + "\r\n";
}

std::string report(const std::string& message, const std::string& step) {
  return "\r\n" + message + " in module RUNLATCH at address 0000:" + step + "\r\n";
}

// The message goes in unescaped, so characters special to regular expressions keep their meaning
// in it.
std::string report_pattern(const std::string& message) {
  return "\r\n" + message + " in module RUNLATCH at address [0-9A-F]{4}:[0-9A-F]{4}\r\n";
}

std::vector<std::string> environment_for(const std::string& home) {
  return {"HOME=" + home, "PATH=/usr/bin:/bin"};
}

// An empty file gives an empty string, which differs from nothing; read_file drops that
// difference.
std::optional<std::string> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string read_file(const std::string& path) { return file_bytes(path).value_or(""); }

bool file_exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

// The stream is flushed and closed on return, so a program started next finds all the bytes.
void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// "A\n\r\r\n" is one line, "A\n\r": the first CR belongs to the LF, the second ends the line and
// swallows its LF. A last line without CR still counts, while a CR at the very end adds no empty
// line after it.
std::vector<std::string> text_lines(const std::string& bytes) {
  const std::string text = bytes.substr(0, bytes.find('\x1A'));
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < text.size()) {
    std::string line;
    while (i < text.size()) {
      char byte = text[i++];
      if (byte == '\r') {
        if (i < text.size() && text[i] == '\n') ++i;
        break;
      }
      // A dropped NUL still separates its neighbours: in LF NUL CR the CR is not right behind the
      // LF, so it ends the line.
      if (byte == '\0') continue;
      line += byte;
      if (byte == '\n') {
        while (i < text.size() && text[i] == '\n') line += text[i++];
        if (i < text.size() && text[i] == '\r') line += text[i++];
      }
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace runlatch_test
