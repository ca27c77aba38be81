// What the tests that start real processes share: starting a program with
// its arguments, environment, folder, input, limits and closed handles,
// either waited for with its output captured or left running; a temporary
// folder that removes itself; the pinned date every program started here
// runs on; and the texts the program writes (today's date, a record line,
// a report), worked out here on their own so that the tests do not take
// them from the program.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace runlatch_test {

struct RunRequest {
  std::vector<std::string> argv;  // argv[0] is the program's path
  // "NAME=value", in this order, and then only the entries that pin the
  // date (pinned_date_environment); an LD_PRELOAD entry here gets the
  // pinned clock added to it, a PINNED_CLOCK_START entry here pins another
  // moment.
  std::vector<std::string> environment;
  std::string working_folder;   // empty: the test's own
  std::string standard_input;   // bytes fed through a pipe, then end of file
  std::optional<mode_t> umask;  // the creation mask the child starts with
  // Run as this user and group (groups dropped); needs root.
  std::optional<uid_t> user;
  std::optional<gid_t> group;
  long file_limit = -1;        // RLIMIT_NOFILE in the child, when set
  bool close_input = false;    // standard input closed when the program starts
  bool close_output = false;   // standard output closed when the program starts
  bool broken_output = false;  // standard output a pipe that nobody reads
  // Runs in the child just before the program starts; a non-zero errno
  // value stops the start and comes back as setup_error.
  std::function<int()> child_setup;
  int timeout_ms = 20000;
};

struct RunResult {
  bool started = false;    // the program itself was started
  int setup_error = 0;     // errno of a failed preparation in the child
  int exec_error = 0;      // errno of a failed execve
  bool timed_out = false;  // killed for running past the timeout
  bool exited = false;     // ended through exit, not a signal
  int exit_code = -1;
  int signal = 0;  // the signal that ended it, when it did not exit
  std::string standard_output;
  std::string standard_error;
};

// Runs the program and waits for it, capturing standard output and error.
// The child gets a session of its own, so it has no controlling terminal.
RunResult run_binary(const RunRequest& request);

// One line saying how a run ended, for failure messages.
std::string describe(const RunResult& result);

// Copies of a program started together: each waits for the gate to open.
class StartGate {
 public:
  StartGate();
  ~StartGate();
  StartGate(const StartGate&) = delete;
  StartGate& operator=(const StartGate&) = delete;
  void open();  // every copy waiting on it starts now
  int reader() const { return ends_[0]; }
  int writer() const { return ends_[1]; }

 private:
  int ends_[2] = {-1, -1};
};

// Starts the program and leaves it running, with standard input the null
// device and standard output and error appended to `output_path`; with a
// gate, it starts when the gate opens. Everything is prepared before the
// fork, so that the child only makes system calls. Returns the child's id,
// or -1. `standard_input`, `timeout_ms` and `child_setup` are not used here.
pid_t start_process(const RunRequest& request, const std::string& output_path,
                    const StartGate* gate = nullptr);
// The child's wait status.
int wait_process(pid_t pid);
// The wait status, or nothing when the child ran past the timeout; it is
// then killed.
std::optional<int> wait_process(pid_t pid, int timeout_ms);
// Whether a wait status is an exit with code 0.
bool exited_with_zero(int status);

// A fresh folder under $TMPDIR (or /tmp), removed with all it holds.
class TempFolder {
 public:
  explicit TempFolder(const std::string& purpose = "test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  // The real path, as /proc shows the files a program holds open.
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Every program started here runs on a pinned date: a clock preloaded into
// it (pinned_clock.cpp) starts at noon of that day, local time in whatever
// zone, and runs on, so that no test meets midnight and no expected date
// comes from the machine's clock. A program linked statically loads
// nothing and keeps the machine's date: what it is run for must not depend
// on the date.
constexpr char pinned_moment[] = "2024-02-29 12:00:00";
// The environment entries that pin the date, put behind a program's own.
std::vector<std::string> pinned_date_environment();
// The pinned date as the run log writes dates, "MM-DD-YYYY".
std::string today();
// a-z in capitals, as the run log keeps commands.
std::string capitals(std::string text);
// The record line the program writes today for the command.
std::string record(const std::string& command);

// The report of a run-time error at a step, exactly as this host writes it.
std::string report(const std::string& message, const std::string& step);
// A regular expression for the report of the message at any location.
std::string report_pattern(const std::string& message);

// Under an emulator (the tests of a cross build, run by qemu-user) the
// kernel cannot start a program built for the tests' own machine: such a
// program is put under the emulator, as binfmt_misc would, and the
// preloaded clock is handed to it alone, not to the emulator's own loader.
// Programs of the machine (the shell, its tools) start as they are. Does
// nothing in a build for this machine.
void through_emulator_when_foreign(std::vector<std::string>& argv,
                                   std::vector<std::string>& environment);

// The environment of a plain call: the home folder, a path to find the
// shell's tools, nothing else.
std::vector<std::string> environment_for(const std::string& home);

// The file's bytes, or nothing when it cannot be read.
std::optional<std::string> file_bytes(const std::string& path);
// The file's bytes, empty when it cannot be read.
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// The lines a text file holds under the program's reading rules: CR ends a
// line and an LF right after it is swallowed; an LF, the LFs right behind
// it and one CR after them are data; NUL is dropped; the first Ctrl-Z ends
// the text.
std::vector<std::string> text_lines(const std::string& bytes);

}  // namespace runlatch_test
