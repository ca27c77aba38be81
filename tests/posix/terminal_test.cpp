// The program on a real terminal: a pseudo-terminal that is the program's
// controlling terminal and, unless a case redirects them, its standard input,
// output and error. What only a terminal shows is checked here: the usage
// screen on the display, the return prompt and its key wait, the terminal's
// mode afterwards, and Ctrl-C.
//
// Timing: nothing here asserts that something happens within a short time.
// A state is waited for (the process blocked reading its terminal, stopped,
// waiting for its child) with a patience that only a machine that has stopped
// working runs out of; where a moment must be hit (a key typed during the
// pause, Ctrl-C during the scan), the program is stopped there and the moment
// is confirmed before the key or the signal is sent.

#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "real_process.h"
#include "seen_system_calls.h"
#include "usage_screen.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using runlatch_test::file_exists;
using runlatch_test::pinned_date_environment;
using runlatch_test::read_file;
using runlatch_test::report_pattern;
using runlatch_test::TempFolder;
using runlatch_test::today;
using runlatch_test::usage_screen;

constexpr auto patience = 60s;
constexpr char prompt[] = "Hit any key to return to system";
// The report of run-time error 76, the home folder missing.
const std::string path_not_found_report = report_pattern("Path not found");

long long file_size(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : -1;
}

void sleep_a_little() { std::this_thread::sleep_for(1ms); }

enum class Input { terminal, null_device };
enum class Output { terminal, file, closed };

struct Launch {
  std::vector<std::string> arguments;
  std::string home;
  std::string folder = "/";
  Input input = Input::terminal;
  Output output = Output::terminal;
  std::string output_file;
  bool interrupt_ignored = false;
  bool nonblocking_terminal = false;  // the terminal's open file in non-blocking mode
  std::string typed_ahead;            // typed before the program starts
};

Launch launch_of(std::vector<std::string> arguments, std::string home) {
  Launch launch;
  launch.arguments = std::move(arguments);
  launch.home = std::move(home);
  return launch;
}

bool same_mode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

bool is_sleep(long call) {
#ifdef SYS_nanosleep
  if (call == SYS_nanosleep) return true;
#endif
  return call == SYS_clock_nanosleep;
}

// Whether this machine lets the tests see which system call a child of
// theirs is blocked in (/proc/<pid>/syscall), as the key wait is watched.
bool system_calls_visible() {
  static const bool visible = [] {
    pid_t child = ::fork();
    if (child == 0) {
      ::pause();
      ::_exit(0);
    }
    auto blocked = [](const std::string& text) {
      return !text.empty() && text.compare(0, 7, "running") != 0 && text.compare(0, 2, "-1") != 0;
    };
    std::string text;
    for (int tries = 0; tries < 5000 && !blocked(text); ++tries) {
      sleep_a_little();
      text = read_file("/proc/" + std::to_string(child) + "/syscall");
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return blocked(text);
  }();
  return visible;
}

// runlatch running on a fresh pseudo-terminal. The terminal starts in the
// usual cooked mode, but without output processing, so that what the master
// side reads is exactly the bytes the program wrote.
class Session {
 public:
  explicit Session(const Launch& launch) {
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) std::abort();
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    termios mode{};
    ::tcgetattr(slave_, &mode);
    mode.c_oflag &= static_cast<tcflag_t>(~OPOST);
    ::tcsetattr(slave_, TCSANOW, &mode);
    ::tcgetattr(slave_, &mode_before_);
    if (!launch.typed_ahead.empty()) type(launch.typed_ahead);

    std::vector<std::string> strings = {RUNLATCH_BINARY};
    strings.insert(strings.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<std::string> environment = {"HOME=" + launch.home, "PATH=/usr/bin:/bin"};
    if (const char* zone = std::getenv("TZ")) environment.push_back(std::string("TZ=") + zone);
    for (std::string& entry : pinned_date_environment()) environment.push_back(std::move(entry));
    runlatch_test::through_emulator_when_foreign(strings, environment);
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& s : environment) envp.push_back(s.data());
    envp.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
      ::setsid();
      ::ioctl(slave_, TIOCSCTTY, 0);
      int in = launch.input == Input::terminal ? slave_ : ::open("/dev/null", O_RDONLY);
      int out = launch.output != Output::file
                    ? slave_
                    : ::open(launch.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0) ::_exit(126);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(slave_, 2);
      if (launch.output == Output::closed) ::close(1);
      if (launch.nonblocking_terminal)
        ::fcntl(slave_, F_SETFL, ::fcntl(slave_, F_GETFL) | O_NONBLOCK);
      // A signal that dumps core leaves no file behind.
      struct rlimit no_core {};
      ::setrlimit(RLIMIT_CORE, &no_core);
      ::signal(SIGINT, launch.interrupt_ignored ? SIG_IGN : SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      if (::chdir(launch.folder.c_str()) != 0) ::_exit(126);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
  }

  ~Session() {
    if (!exited_) {
      ::kill(-pid_, SIGKILL);  // with the command it may be waiting for
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (slave_ >= 0) ::close(slave_);
    ::close(master_);
  }

  pid_t pid() const { return pid_; }
  // Signals go only to a process not yet reaped, whose number is still its own.
  void send(int signal) {
    if (!exited_) ::kill(pid_, signal);
  }
  void send_to_group(int signal) {
    if (!exited_) ::kill(-pid_, signal);
  }
  const termios& mode_before() const { return mode_before_; }

  void type(std::string_view keys) {
    while (!keys.empty()) {
      ssize_t put = ::write(master_, keys.data(), keys.size());
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) std::abort();
      keys.remove_prefix(static_cast<std::size_t>(put));
    }
  }

  // What the terminal has shown so far.
  const std::string& screen() {
    char buffer[4096];
    for (;;) {
      ssize_t got = ::read(master_, buffer, sizeof buffer);
      if (got > 0) {
        screen_.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      return screen_;
    }
  }

  // Waits, showing the screen meanwhile, until the condition holds.
  bool eventually(const std::function<bool()>& condition) {
    auto give_up = Clock::now() + patience;
    for (;;) {
      screen();
      if (condition()) return true;
      if (Clock::now() > give_up) return false;
      sleep_a_little();
    }
  }

  bool running() {
    if (exited_) return false;
    pid_t got = ::waitpid(pid_, &status_, WNOHANG);
    if (got == pid_) exited_ = true;
    return !exited_;
  }

  bool wait_for_exit() {
    return eventually([this] { return !running(); });
  }
  // Ended through its own exit with code 0, not by a signal.
  bool exited_with_zero() const {
    return exited_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
  }
  int status() const { return status_; }

  // The process state letter of /proc/<pid>/stat, or 0 when it is gone.
  char state() {
    std::string stat = read_file(proc("stat"));
    std::string::size_type close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
  }

  // The system call the process is blocked in, and its first argument.
  std::optional<std::pair<long, long>> system_call() {
    std::string text = read_file(proc("syscall"));
    if (text.empty() || text.compare(0, 7, "running") == 0) return std::nullopt;
    char* rest = nullptr;
    long call = std::strtol(text.c_str(), &rest, 10);
    long first = std::strtol(rest, nullptr, 16);
    return std::make_pair(call, first);
  }

  // Blocked reading a key from the terminal on standard input, or waiting
  // for one to arrive (the only poll the program makes).
  bool waiting_for_key() {
    auto current = system_call();
    if (!running() || !current || state() != 'S') return false;
    if (current->first == SYS_read) return current->second == 0;
#ifdef SYS_poll
    if (current->first == SYS_poll) return true;
#endif
    return current->first == SYS_ppoll;
  }

  // Whether the terminal's open file, which the program shares, is in
  // non-blocking mode.
  bool terminal_nonblocking() const { return (::fcntl(slave_, F_GETFL) & O_NONBLOCK) != 0; }

  std::string proc(const std::string& entry) const {
    return "/proc/" + std::to_string(pid_) + "/" + entry;
  }

  termios mode_now() const {
    termios mode{};
    ::tcgetattr(slave_, &mode);
    return mode;
  }

  // How many typed bytes the terminal has taken in and holds for a reader;
  // in canonical mode, those of whole lines only.
  int input_waiting() const {
    int count = 0;
    return ::ioctl(slave_, FIONREAD, &count) == 0 ? count : -1;
  }

  // Whatever is still typed and unread on the terminal.
  std::string unread_input() {
    termios mode = mode_now();
    cfmakeraw(&mode);
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    ::tcsetattr(slave_, TCSANOW, &mode);
    std::string left;
    char buffer[256];
    ssize_t got;
    while ((got = ::read(slave_, buffer, sizeof buffer)) > 0) {
      left.append(buffer, static_cast<std::size_t>(got));
    }
    return left;
  }

  // After the exit: everything the terminal was sent, to the last byte.
  std::string all_shown() {
    ::close(slave_);
    slave_ = -1;
    auto give_up = Clock::now() + patience;
    for (;;) {
      char buffer[4096];
      ssize_t got = ::read(master_, buffer, sizeof buffer);
      if (got > 0) {
        screen_.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && (errno == EAGAIN || errno == EINTR) && Clock::now() < give_up) {
        struct pollfd wait {
          master_, POLLIN, 0
        };
        ::poll(&wait, 1, 100);
        continue;
      }
      return screen_;  // end of the terminal (EIO once no side holds the slave)
    }
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  int status_ = 0;
  bool exited_ = false;
  std::string screen_;
  termios mode_before_{};
};

int count_of(const std::string& part, const std::string& text) {
  int count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// ---------------------------------------------------------------- usage screen

constexpr char clear[] = "\x1b[H\x1b[2J";

TEST(UsageScreenOnATerminal, IsTheClearAndTwelveLinesWithTheRuleInBoxDrawing) {
  TempFolder home;
  Session session(launch_of({"?"}, home.path()));
  ASSERT_TRUE(session.wait_for_exit());
  EXPECT_TRUE(session.exited_with_zero());
  EXPECT_TRUE(same_mode(session.mode_now(), session.mode_before()));
  EXPECT_EQ(session.all_shown(), clear + usage_screen("\u2550"));
  EXPECT_FALSE(file_exists(home.path() + "/RUNLATCH.LOG"));
}

TEST(UsageScreenOnATerminal, HelpWordsDrawTheSameScreen) {
  for (const char* word : {"--help", "-h"}) {
    SCOPED_TRACE(word);
    TempFolder home;
    Session session(launch_of({word}, home.path()));
    ASSERT_TRUE(session.wait_for_exit());
    EXPECT_TRUE(session.exited_with_zero());
    EXPECT_EQ(session.all_shown(), clear + usage_screen("\u2550"));
    EXPECT_FALSE(file_exists(home.path() + "/RUNLATCH.LOG"));
  }
}

TEST(UsageScreenOnATerminal, RedirectedGoesToTheFileWhileTheTerminalIsStillCleared) {
  TempFolder home;
  Launch launch = launch_of({"?"}, home.path());
  launch.output = Output::file;
  launch.output_file = home.path() + "/out";
  Session session(launch);
  ASSERT_TRUE(session.wait_for_exit());
  EXPECT_TRUE(session.exited_with_zero());
  EXPECT_EQ(session.all_shown(), clear);
  std::string written = read_file(launch.output_file);
  EXPECT_EQ(written.size(), 338u);
  EXPECT_EQ(written, usage_screen("\xCD"));
}

// Standard output closed: nothing of the program's lands on the terminal
// through it, the terminal is still cleared.
TEST(UsageScreenOnATerminal, WithStandardOutputClosedOnlyTheTerminalIsCleared) {
  TempFolder home;
  Launch launch = launch_of({"?"}, home.path());
  launch.output = Output::closed;
  Session session(launch);
  ASSERT_TRUE(session.wait_for_exit());
  EXPECT_TRUE(session.exited_with_zero());
  EXPECT_EQ(session.all_shown(), clear);
}

// ---------------------------------------------------------------- return prompt

// HOME names a folder that does not exist: run-time error 76.
class MissingHome : public ::testing::Test {
 protected:
  Launch missing_home() {
    Launch launch = launch_of({"00-00-0000", "true"}, folder_.path() + "/missing");
    launch.output_file = folder_.path() + "/out";
    return launch;
  }

  TempFolder folder_;
};

class ReturnPrompt : public MissingHome {
 protected:
  void SetUp() override {
    if (!system_calls_visible()) GTEST_SKIP() << "/proc/<pid>/syscall cannot be read here";
  }

  // The program has ended on the key: exit code 0, the line end behind the
  // prompt, the terminal as it was, nothing of the key left unread.
  void expect_ended_by_key(Session& session) {
    ASSERT_TRUE(session.wait_for_exit());
    EXPECT_TRUE(session.exited_with_zero()) << "status " << session.status();
    termios after = session.mode_now();
    const termios& before = session.mode_before();
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), before.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_TRUE(same_mode(after, before));
    EXPECT_EQ(session.unread_input(), "");
    std::string shown = session.all_shown();
    EXPECT_TRUE(
        std::regex_search(shown, std::regex(path_not_found_report + "\r\n" + prompt + "\r\n$")))
        << shown;
  }

  // Still waiting, a good while after it began to wait.
  void expect_still_waiting(Session& session) {
    ASSERT_TRUE(
        session.eventually([&] { return session.waiting_for_key() || !session.running(); }));
    ASSERT_TRUE(session.running()) << "the wait ended without a key typed after the prompt";
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(session.waiting_for_key());
    EXPECT_TRUE(ends_with(session.screen(), prompt));
  }
};

TEST_F(ReturnPrompt, FollowsTheReportAndKeysTypedBeforeItDoNotEndTheWait) {
  Launch launch = missing_home();
  launch.typed_ahead = "ab\rcd";  // a whole line and a part of one
  Session session(launch);
  ASSERT_TRUE(session.eventually([&] { return ends_with(session.screen(), prompt); }))
      << session.screen();
  EXPECT_TRUE(std::regex_search(session.screen(),
                                std::regex(path_not_found_report + "\r\n" + prompt + "$")));
  expect_still_waiting(session);
  session.type("k");
  expect_ended_by_key(session);
}

TEST_F(ReturnPrompt, KeysTypedDuringThePauseDoNotEndTheWait) {
  // The program is stopped while it is inside its pause, keys are typed, and
  // it goes on. A try that does not catch it inside the pause tells nothing
  // and is made again.
  for (int attempt = 0; attempt < 10; ++attempt) {
    Session session(missing_home());
    ASSERT_TRUE(session.eventually([&] {
      auto call = session.system_call();
      return !session.running() || (call && (is_sleep(call->first) || call->first == SYS_read));
    }));
    ASSERT_TRUE(session.running());
    auto before_stop = session.system_call();
    if (!before_stop || !is_sleep(before_stop->first)) continue;  // the pause was missed
    session.send(SIGSTOP);
    ASSERT_TRUE(session.eventually([&] { return session.state() == 'T'; }));
    auto call = session.system_call();
    bool in_pause = call && is_sleep(call->first);
    if (in_pause) {
      // The terminal takes typed keys in on the kernel's own time: they are
      // waited for, so that they stand typed before the pause can end.
      session.type("xyz\r");
      ASSERT_TRUE(session.eventually([&] { return session.input_waiting() == 4; }))
          << session.input_waiting() << " bytes taken in";
    }
    session.send(SIGCONT);
    if (!in_pause) continue;

    expect_still_waiting(session);
    session.type(" ");
    expect_ended_by_key(session);
    return;
  }
  GTEST_SKIP() << "the program was never caught inside its pause";
}

struct KeyCase {
  const char* name;
  const char* key;
};

class AnyKey : public ReturnPrompt, public ::testing::WithParamInterface<KeyCase> {};

// Ctrl-C, Ctrl-Z and Ctrl-\ are keys here, not signals; Ctrl-S and Ctrl-Q
// not flow control; an arrow key's whole sequence is the one key.
TEST_P(AnyKey, EndsTheWaitAndLeavesTheTerminalAsItWas) {
  Session session(missing_home());
  ASSERT_TRUE(session.eventually([&] { return session.waiting_for_key() || !session.running(); }));
  ASSERT_TRUE(session.running());
  session.type(GetParam().key);
  expect_ended_by_key(session);
}

INSTANTIATE_TEST_SUITE_P(Keys, AnyKey,
                         ::testing::Values(KeyCase{"Letter", "k"}, KeyCase{"Enter", "\r"},
                                           KeyCase{"CtrlC", "\x03"}, KeyCase{"CtrlZ", "\x1a"},
                                           KeyCase{"CtrlBackslash", "\x1c"},
                                           KeyCase{"CtrlS", "\x13"}, KeyCase{"CtrlQ", "\x11"},
                                           KeyCase{"ArrowUp", "\x1b[A"},
                                           KeyCase{"FunctionKey", "\x1b[15~"},
                                           KeyCase{"NonAsciiLetter", "\xc3\xa9"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A terminal that another program left in non-blocking mode: the prompt
// still waits for a key, and the mode stays as it was.
TEST_F(ReturnPrompt, WaitsForAKeyOnANonBlockingTerminalAndLeavesItSo) {
  Launch launch = missing_home();
  launch.nonblocking_terminal = true;
  Session session(launch);
  expect_still_waiting(session);
  session.type("k");
  expect_ended_by_key(session);
  EXPECT_TRUE(session.terminal_nonblocking());
}

struct SignalCase {
  const char* name;
  int signal;
  bool during_pause;  // else during the wait for the key
};

class SignalDuringTheWait : public ReturnPrompt,
                            public ::testing::WithParamInterface<SignalCase> {};

// A signal that ends the program during the key wait ends it as it would
// have, with the terminal's settings put back first.
TEST_P(SignalDuringTheWait, EndsTheProgramWithTheTerminalAsItWas) {
  Session session(missing_home());
  ASSERT_TRUE(session.eventually([&] {
    auto call = session.system_call();
    bool in_pause = call && is_sleep(call->first) && ends_with(session.screen(), prompt);
    return !session.running() || (GetParam().during_pause ? in_pause : session.waiting_for_key());
  }));
  ASSERT_TRUE(session.running());
  session.send(GetParam().signal);
  ASSERT_TRUE(session.wait_for_exit());
  EXPECT_TRUE(WIFSIGNALED(session.status()) && WTERMSIG(session.status()) == GetParam().signal)
      << "status " << session.status();
  termios after = session.mode_now();
  const termios& before = session.mode_before();
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), before.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_TRUE(same_mode(after, before));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringTheWait,
                         ::testing::Values(SignalCase{"Terminate", SIGTERM, false},
                                           SignalCase{"HangUp", SIGHUP, false},
                                           SignalCase{"Quit", SIGQUIT, false},
                                           SignalCase{"Alarm", SIGALRM, false},
                                           SignalCase{"User1", SIGUSR1, false},
                                           SignalCase{"TerminateDuringThePause", SIGTERM, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RedirectCase {
  const char* name;
  Input input;
  Output output;
};

class RedirectedReport : public MissingHome, public ::testing::WithParamInterface<RedirectCase> {};

// Without a terminal on both sides there is no prompt and no wait: the
// program ends with no key typed.
TEST_P(RedirectedReport, HasNoPrompt) {
  Launch launch = missing_home();
  launch.input = GetParam().input;
  launch.output = GetParam().output;
  Session session(launch);
  ASSERT_TRUE(session.wait_for_exit()) << "it waits for a key";
  EXPECT_TRUE(session.exited_with_zero());
  EXPECT_TRUE(same_mode(session.mode_now(), session.mode_before()));
  std::string shown = session.all_shown();
  std::string report = GetParam().output == Output::file ? read_file(launch.output_file) : shown;
  EXPECT_TRUE(std::regex_match(report, std::regex(path_not_found_report))) << report;
  if (GetParam().output == Output::file) {
    EXPECT_EQ(shown, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Redirections, RedirectedReport,
    ::testing::Values(RedirectCase{"OutputToAFile", Input::terminal, Output::file},
                      RedirectCase{"InputFromTheNullDevice", Input::null_device, Output::terminal}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- Ctrl-C

class Break : public ::testing::Test {
 protected:
  std::string log_path() const { return home_.path() + "/RUNLATCH.LOG"; }
  std::string record(const std::string& command) const { return today() + " " + command + "\r\n"; }
  Launch launch(const std::string& command) const {
    Launch launch = launch_of({"00-00-0000 " + command}, home_.path());
    launch.folder = home_.path();
    return launch;
  }

  // Where the program stands in reading the run log: the furthest file
  // position of the descriptors it holds the log open on, if any.
  std::optional<long long> log_position(Session& session) {
    std::string fds = session.proc("fd");
    std::optional<long long> furthest;
    for (int fd = 3; fd < 64; ++fd) {
      char target[4096];
      std::string link = fds + "/" + std::to_string(fd);
      ssize_t size = ::readlink(link.c_str(), target, sizeof target - 1);
      if (size <= 0 || std::string(target, static_cast<std::size_t>(size)) != log_path()) continue;
      std::string info = read_file(session.proc("fdinfo/" + std::to_string(fd)));
      std::string::size_type pos = info.find("pos:");
      if (pos == std::string::npos) continue;
      // The lock's descriptor stays at 0; the scan's is the one that moves.
      long long at = std::atoll(info.c_str() + pos + 4);
      if (!furthest || at > *furthest) furthest = at;
    }
    return furthest;
  }

  // A process under the program, the command itself, blocked in its sleep.
  static bool command_sleeping(Session& session) {
    std::vector<std::string> under = {std::to_string(session.pid())};
    while (!under.empty()) {
      std::string pid = under.back();
      under.pop_back();
      std::istringstream children(read_file("/proc/" + pid + "/task/" + pid + "/children"));
      for (std::string child; children >> child;) {
        under.push_back(child);
        std::string syscall = read_file("/proc/" + child + "/syscall");
        long call = std::strtol(syscall.c_str(), nullptr, 10);
        std::string name = read_file("/proc/" + child + "/comm");
        if (name == "sleep\n" && !syscall.empty() && is_sleep(call)) return true;
      }
    }
    return false;
  }

  TempFolder home_;
};

TEST_F(Break, DuringTheScanOfALargeRunLogDoesNotStopTheRun) {
  std::string log;
  for (int line = 0; line < 300000; ++line) {
    log += "01-02-1999 TOUCH MARKER AND SOME MORE WORDS " + std::to_string(line) + "\r\n";
  }
  const long long log_size = static_cast<long long>(log.size());

  // Each time round: stop the program; when it is stopped in the middle of
  // the scan, Ctrl-C it three ways (to it, to its process group, from the
  // terminal); let it go on. A run whose scan was never caught in its middle
  // tells nothing and is made again.
  //
  // A key typed on the terminal is taken in by the terminal's line
  // discipline later, on the kernel's own time: the SIGINT of a typed Ctrl-C
  // could come after the program was let go on, and reach the command. The
  // line discipline echoes "^C" right after it has sent the signal, so each
  // echo is waited for before the program goes on.
  for (int attempt = 0; attempt < 5; ++attempt) {
    { std::ofstream(log_path(), std::ios::binary | std::ios::trunc) << log; }
    std::remove((home_.path() + "/marker").c_str());
    Session session(launch("touch marker"));
    constexpr tcflag_t echoed_signals = ISIG | ECHO | ECHOCTL;
    ASSERT_EQ(session.mode_before().c_lflag & echoed_signals, echoed_signals);
    auto mid_scan = [&] {
      auto at = log_position(session);
      return at && *at > 0 && *at + 512 < log_size;
    };
    auto past_scan = [&] { return !session.running() || file_size(log_path()) > log_size; };
    int interrupted = 0;
    while (interrupted < 10) {
      ASSERT_TRUE(session.eventually([&] { return mid_scan() || past_scan(); }));
      if (past_scan()) break;
      session.send(SIGSTOP);
      ASSERT_TRUE(session.eventually([&] { return session.state() == 'T' || !session.running(); }));
      bool caught = session.running() && mid_scan();
      if (caught) {
        session.send(SIGINT);
        session.send_to_group(SIGINT);
        session.type("\x03");
        ++interrupted;
        ASSERT_TRUE(session.eventually([&] {
          return count_of("^C", session.screen()) == interrupted;
        })) << "the terminal never took in Ctrl-C "
            << interrupted << ": " << session.screen();
      }
      session.send(SIGCONT);
      std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(session.wait_for_exit());
    EXPECT_TRUE(session.exited_with_zero()) << "status " << session.status();
    if (interrupted == 0) continue;
    std::string after = read_file(log_path());
    EXPECT_TRUE(after == log + record("TOUCH MARKER"))
        << after.size() << " bytes, ending "
        << after.substr(after.size() - std::min<std::size_t>(after.size(), 80));
    EXPECT_TRUE(file_exists(home_.path() + "/marker"));
    EXPECT_EQ(session.all_shown().find("RUNLATCH at address"), std::string::npos);
    return;
  }
  GTEST_SKIP() << "the scan was never caught in its middle";
}

struct InterruptCase {
  const char* name;
  bool typed;  // from the terminal, else sent to the process group
  const char* shown;
};

class BreakWhileTheCommandRuns : public Break,
                                 public ::testing::WithParamInterface<InterruptCase> {};

// The command would run far longer than any patience; Ctrl-C ends it, and
// the program ends normally after it, reporting nothing.
TEST_P(BreakWhileTheCommandRuns, EndsTheCommandAndTheProgramEndsNormally) {
  if (!system_calls_visible()) GTEST_SKIP() << "/proc/<pid>/syscall cannot be read here";
  Session session(launch("sleep 100000"));
  // The command is sleeping: the interpreter is past its own start, when a
  // Ctrl-C may be lost to it.
  ASSERT_TRUE(session.eventually([&] { return !session.running() || command_sleeping(session); }));
  ASSERT_TRUE(session.running());
  if (GetParam().typed) {
    session.type("\x03");
  } else {
    session.send_to_group(SIGINT);
  }
  ASSERT_TRUE(session.wait_for_exit()) << "the command did not end on Ctrl-C";
  EXPECT_TRUE(session.exited_with_zero()) << "status " << session.status();
  EXPECT_EQ(read_file(log_path()), record("SLEEP 100000"));
  EXPECT_EQ(session.all_shown(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Ways, BreakWhileTheCommandRuns,
                         ::testing::Values(InterruptCase{"SentToTheProcessGroup", false, ""},
                                           InterruptCase{"TypedOnTheTerminal", true, "^C"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct DispositionCase {
  const char* name;
  bool ignored;
};

class BreakSettingOfTheCommand : public Break,
                                 public ::testing::WithParamInterface<DispositionCase> {};

TEST_P(BreakSettingOfTheCommand, IsTheOneFoundAtStart) {
  Launch run = launch("cat /proc/$$/status > status");
  run.interrupt_ignored = GetParam().ignored;
  Session session(run);
  ASSERT_TRUE(session.wait_for_exit());
  EXPECT_TRUE(session.exited_with_zero());
  std::string status = read_file(home_.path() + "/status");
  std::string::size_type at = status.find("SigIgn:");
  ASSERT_NE(at, std::string::npos) << status;
  unsigned long long ignored = std::strtoull(status.c_str() + at + 7, nullptr, 16);
  EXPECT_EQ((ignored >> (SIGINT - 1)) & 1, GetParam().ignored ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Settings, BreakSettingOfTheCommand,
                         ::testing::Values(DispositionCase{"Ignored", true},
                                           DispositionCase{"Default", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
