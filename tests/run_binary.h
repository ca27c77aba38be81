// Runs a program as a child process for the tests: given argv, environment,
// working folder, standard input and optionally another user, it captures
// standard output and standard error and waits for the end, with a timeout.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace runlatch_test {

struct RunRequest {
  std::vector<std::string> argv;         // argv[0] is the program's path
  std::vector<std::string> environment;  // "NAME=value", in this order, nothing added
  std::string working_folder;            // empty: the test's own
  std::string standard_input;            // bytes fed through a pipe, then end of file
  std::optional<mode_t> umask;           // the creation mask the child starts with
  // Run as this user and group (groups dropped); needs root.
  std::optional<uid_t> user;
  std::optional<gid_t> group;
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

// The child gets a session of its own, so it has no controlling terminal.
RunResult run_binary(const RunRequest& request);

// One line saying how a run ended, for failure messages.
std::string describe(const RunResult& result);

}  // namespace runlatch_test
