// The record on the disk before the command starts: a flush that fails is
// the record's write failing, and the command does not run (the failures
// brought about by the preloaded faults); and, under strace, the program
// flushes the log before its close and the command's start, and only then.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "real_process.h"

namespace runlatch_test {
namespace {

class Durability : public ::testing::Test {
 protected:
  std::string log_path() const { return home_ + "/RUNLATCH.LOG"; }
  bool launched() const { return file_exists(home_ + "/launched"); }

  RunRequest call(const std::string& command_line) const {
    RunRequest request;
    request.argv = {RUNLATCH_BINARY, command_line};
    request.environment = environment_for(home_);
    request.working_folder = home_;
    return request;
  }

  TempFolder folder_{"durability"};
  const std::string home_ = folder_.path();
};

// Needs no handle of its own beyond the standard ones.
const std::string counting = "00-00-0000 touch launched";
const std::string old = "01-01-2000 OLD\r\n";

struct FlushCase {
  const char* name;
  const char* fault;  // "FAULT_FDATASYNC=EIO": the log's flush; FAULT_FSYNC: the folder's
  bool log_exists;
  std::string report;    // empty: the command runs
  long file_limit = -1;  // RLIMIT_NOFILE: 5 leaves no handle for the folder
};

class FailingFlush : public Durability, public ::testing::WithParamInterface<FlushCase> {};

TEST_P(FailingFlush, IsTheRecordsWriteFailingAndTheCommandDoesNotRun) {
  const FlushCase& c = GetParam();
#ifdef RUNLATCH_SANITIZED
  // The sanitizers' own checks take file handles.
  if (c.file_limit > 0) GTEST_SKIP() << "handle counts are not exact under the sanitizers";
#endif
  if (c.log_exists) write_file(log_path(), old);
  RunRequest request = call(counting);
  request.file_limit = c.file_limit;
  request.environment.push_back(std::string("LD_PRELOAD=") + RUNLATCH_PRELOADED_FAULTS);
  request.environment.push_back(c.fault);
  RunResult result = run_binary(request);
  ASSERT_TRUE(result.exited) << describe(result);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.standard_output, c.report);
  EXPECT_EQ(launched(), c.report.empty());
  // The record reached the file, whether or not it is known to be on the
  // disk.
  EXPECT_EQ(read_file(log_path()), (c.log_exists ? old : "") + record(counting.substr(11)));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailingFlush,
    ::testing::Values(
        FlushCase{"device_error", "FAULT_FDATASYNC=EIO", true, report("Device I/O error", "0307")},
        FlushCase{"device_error_new_log", "FAULT_FDATASYNC=EIO", false,
                  report("Device I/O error", "0307")},
        FlushCase{"no_room", "FAULT_FDATASYNC=ENOSPC", true, report("Disk full", "0307")},
        FlushCase{"over_quota", "FAULT_FDATASYNC=EDQUOT", false, report("Disk full", "0307")},
        // A file that cannot be flushed by its nature is no failure.
        FlushCase{"cannot_be_flushed", "FAULT_FDATASYNC=EINVAL", true, ""},
        // The folder is flushed for a log this call made, and only then.
        FlushCase{"folder_of_a_new_log", "FAULT_FSYNC=EIO", false,
                  report("Device I/O error", "0307")},
        FlushCase{"folder_of_an_old_log", "FAULT_FSYNC=EIO", true, ""},
        // With no handle free for the folder, its file system is flushed.
        FlushCase{"file_system_of_a_new_log", "FAULT_SYNCFS=EIO", false,
                  report("Device I/O error", "0307"), 5},
        FlushCase{"file_system_in_place_of_the_folder", "FAULT_FSYNC=EIO", false, "", 5}),
    [](const auto& info) { return std::string(info.param.name); });

#ifdef RUNLATCH_STRACE

// One system call of the trace: the process, its name, its first argument.
struct Call {
  std::string pid;
  std::string name;
  std::string first;
  std::string line;
};

// strace -f -o: "PID name(arguments) = result", one call a line.
std::vector<Call> calls_of(const std::string& trace) {
  std::vector<Call> calls;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::size_t blank = line.find(' ');
    std::size_t open = line.find('(');
    if (blank == std::string::npos || open == std::string::npos || open < blank) continue;
    std::size_t name_start = line.find_first_not_of(' ', blank);
    std::size_t end = line.find_first_of(",)", open);
    calls.push_back({line.substr(0, blank), line.substr(name_start, open - name_start),
                     line.substr(open + 1, end - open - 1), line});
  }
  return calls;
}

class SystemCalls : public Durability {
 protected:
  // The traced calls of a call of the program, in the order they were made.
  std::vector<Call> traced(const std::string& command_line, RunResult& result) {
    const std::string trace = home_ + "/trace";
    std::remove(trace.c_str());
    RunRequest request = call(command_line);
    request.argv = {RUNLATCH_STRACE,
                    "-f",
                    "-qq",
                    "-o",
                    trace,
                    "-e",
                    "trace=fsync,fdatasync,syncfs,sync,close,clone,clone3,fork,vfork,execve",
                    RUNLATCH_BINARY,
                    command_line};
    result = run_binary(request);
    return calls_of(read_file(trace));
  }
};

bool is_flush(const std::string& name) {
  return name == "fsync" || name == "fdatasync" || name == "syncfs" || name == "sync";
}

TEST_F(SystemCalls, NoFlushWhereNothingIsLaunched) {
  struct Case {
    const char* name;
    std::string command_line;
  };
  const Case cases[] = {{"already_run", counting}, {"not_today", "01-01-2000 touch launched"}};
  write_file(log_path(), old + record(counting.substr(11)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult result;
    std::vector<Call> calls = traced(c.command_line, result);
    ASSERT_TRUE(result.exited && result.exit_code == 0) << describe(result);
    ASSERT_FALSE(calls.empty()) << "nothing traced: " << result.standard_error;
    EXPECT_EQ(result.standard_output, "");
    for (const Call& call : calls) EXPECT_FALSE(is_flush(call.name)) << call.line;
    EXPECT_FALSE(launched());
  }
}

TEST_F(SystemCalls, TheLogIsFlushedThenClosedThenTheCommandStarts) {
  for (bool log_exists : {true, false}) {
    SCOPED_TRACE(log_exists ? "an old log" : "a new log");
    std::remove(log_path().c_str());
    std::remove((home_ + "/launched").c_str());
    if (log_exists) write_file(log_path(), old);
    RunResult result;
    std::vector<Call> calls = traced(counting, result);
    ASSERT_TRUE(result.exited && result.exit_code == 0) << describe(result);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_TRUE(launched());
    ASSERT_FALSE(calls.empty()) << "nothing traced: " << result.standard_error;
    const std::string program = calls.front().pid;  // its own execve comes first
    std::size_t flush = 0;
    while (flush < calls.size() && calls[flush].name != "fdatasync") ++flush;
    ASSERT_LT(flush, calls.size()) << "the log was never flushed";
    EXPECT_EQ(calls[flush].pid, program);
    std::size_t close = flush + 1;
    while (close < calls.size() && !(calls[close].pid == program && calls[close].name == "close" &&
                                     calls[close].first == calls[flush].first)) {
      ++close;
    }
    ASSERT_LT(close, calls.size()) << "the flushed log was never closed";
    std::size_t start = 0;
    while (start < calls.size() &&
           !(calls[start].pid == program &&
             (calls[start].name == "clone" || calls[start].name == "clone3" ||
              calls[start].name == "vfork" || calls[start].name == "fork"))) {
      ++start;
    }
    ASSERT_LT(start, calls.size()) << "the command's start was not seen";
    EXPECT_LT(close, start) << calls[start].line;
    // The folder of a new log is flushed too, between the two.
    std::size_t folder = flush + 1;
    while (folder < calls.size() && calls[folder].name != "fsync") ++folder;
    if (log_exists) {
      EXPECT_EQ(folder, calls.size()) << calls[folder].line;
    } else {
      EXPECT_LT(folder, close);
    }
    std::size_t shell = start;
    while (shell < calls.size() &&
           !(calls[shell].name == "execve" && calls[shell].first == "\"/bin/sh\"")) {
      ++shell;
    }
    EXPECT_LT(shell, calls.size()) << "the interpreter's start was not seen";
  }
}

#endif

}  // namespace
}  // namespace runlatch_test
