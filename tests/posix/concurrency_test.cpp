// Copies of the program started at the same moment, on one run log: each
// command is launched once and recorded once, and no record is lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

#include "real_process.h"

namespace runlatch_test {
namespace {

class Simultaneous : public ::testing::Test {
 protected:
  std::string log_path() const { return home_ + "/RUNLATCH.LOG"; }

  // A call of the program on one command line, with output to `output`.
  RunRequest call(const std::string& command_line) const {
    RunRequest request;
    request.argv = {RUNLATCH_BINARY, command_line};
    request.environment = environment_for(home_);
    return request;
  }

  // Starts one copy per command line, all released together, and waits for
  // them all; returns their wait statuses.
  std::vector<int> run_together(const std::vector<std::string>& command_lines) {
    StartGate gate;
    std::vector<pid_t> children;
    for (std::size_t i = 0; i < command_lines.size(); ++i) {
      children.push_back(
          start_process(call(command_lines[i]), home_ + "/out" + std::to_string(i), &gate));
    }
    gate.open();  // every copy starts now
    std::vector<int> statuses;
    for (pid_t pid : children) statuses.push_back(wait_process(pid));
    return statuses;
  }

  TempFolder folder_{"concurrency"};
  const std::string home_ = folder_.path();
};

// Each launch of the command adds one byte to a file of its own.
std::string counting_command(const std::string& counter) {
  return "00-00-0000 printf x >> " + counter;
}

TEST_F(Simultaneous, TwentyCopiesOfOneCommandLaunchItOnceAndRecordItOnce) {
  constexpr int rounds = 30;
  constexpr int copies = 20;
  for (int round = 0; round < rounds; ++round) {
    std::string counter = home_ + "/launches";
    std::remove(log_path().c_str());
    std::remove(counter.c_str());
    std::vector<int> statuses =
        run_together(std::vector<std::string>(copies, counting_command(counter)));
    for (int status : statuses) ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(read_file(counter), "x") << "round " << round;
    ASSERT_EQ(read_file(log_path()),
              today() + " " + capitals(counting_command(counter).substr(11)) + "\r\n")
        << "round " << round;
    for (int i = 0; i < copies; ++i) ASSERT_EQ(read_file(home_ + "/out" + std::to_string(i)), "");
  }
}

TEST_F(Simultaneous, EightCommandsWithFourCopiesEachAreEachLaunchedOnceAndAllRecorded) {
  constexpr int commands = 8;
  constexpr int copies = 4;
  for (int round = 0; round < 5; ++round) {
    std::remove(log_path().c_str());
    std::vector<std::string> lines;
    std::vector<std::string> expected_records;
    for (int c = 0; c < commands; ++c) {
      std::string counter = home_ + "/launches" + std::to_string(c);
      std::remove(counter.c_str());
      for (int k = 0; k < copies; ++k) lines.push_back(counting_command(counter));
      expected_records.push_back(capitals(counting_command(counter).substr(11)));
    }
    std::vector<int> statuses = run_together(lines);
    for (int status : statuses) ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int c = 0; c < commands; ++c) {
      ASSERT_EQ(read_file(home_ + "/launches" + std::to_string(c)), "x") << "command " << c;
    }
    // Eight whole record lines, in whatever order the copies came.
    std::string log = read_file(log_path());
    std::vector<std::string> records;
    std::size_t start = 0;
    for (std::size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2) {
      std::string line = log.substr(start, end - start);
      ASSERT_EQ(line.substr(0, 11), today() + " ") << log;
      records.push_back(line.substr(11));
    }
    ASSERT_EQ(start, log.size()) << "bytes behind the last line end: " << log;
    std::sort(records.begin(), records.end());
    std::sort(expected_records.begin(), expected_records.end());
    ASSERT_EQ(records, expected_records);
  }
}

using Seconds = std::chrono::duration<double>;

// A log of old records of another day, `lines` of them. The NULs in each
// line, which the reading drops, keep a scan of it on the careful path, so
// that a log of a few million lines takes the scan long enough.
std::string old_log(std::size_t lines) {
  const std::string line("01-01-2000 A\0\0\0\0\r\n", 18);
  std::string log;
  log.reserve(lines * line.size());
  for (std::size_t i = 0; i < lines; ++i) log += line;
  return log;
}

// Copies with as many different commands, each holding the lock for one
// scan of a log made long enough that a scan takes the time given, so that
// the turns together take far longer than the 3 s a copy waits for one
// holder.
struct TurnsCase {
  const char* name;
  int copies;
  double scan_seconds;
};

class TakingTurns : public Simultaneous, public ::testing::WithParamInterface<TurnsCase> {};

TEST_P(TakingTurns, OverALongLogCopiesNeverTimeEachOtherOut) {
  auto one_call = [&](std::size_t lines) {
    write_file(log_path(), old_log(lines));
    Seconds fastest(1e9);
    for (int i = 0; i < 2; ++i) {
      auto started = std::chrono::steady_clock::now();
      EXPECT_TRUE(
          exited_with_zero(wait_process(start_process(call("00-00-0000 true"), home_ + "/out"))));
      fastest = std::min<Seconds>(fastest, std::chrono::steady_clock::now() - started);
    }
    return fastest.count();
  };
  constexpr std::size_t probe_lines = 1000000;
  constexpr std::size_t most_lines = 12000000;
  const double per_line = std::max(1e-9, (one_call(probe_lines) - one_call(0)) / probe_lines);
  std::size_t lines = std::clamp<std::size_t>(
      static_cast<std::size_t>(GetParam().scan_seconds / per_line), 20000, most_lines);

  // Two digits each, so that no command begins with another one.
  const int copies = GetParam().copies;
  auto counter = [&](int c) { return home_ + "/launches" + std::to_string(100 + c).substr(1); };
  auto output = [&](int c) { return home_ + "/out" + std::to_string(c); };
  std::vector<std::string> command_lines;
  for (int c = 0; c < copies; ++c) command_lines.push_back(counting_command(counter(c)));
  std::vector<std::string> expected;
  for (const std::string& line : command_lines) expected.push_back(record(line.substr(11)));
  for (std::string& line : expected) line.resize(line.size() - 2);
  std::sort(expected.begin(), expected.end());

  // The timing above is only a guess: the machine may have been busier
  // while the scan was timed than while the copies run. Turns that took
  // less than the wait for one holder showed nothing; the log is then grown
  // by what they fell short, and the copies run again.
  constexpr double shown_after = 3.5;
  constexpr double aim = 5.0;
  for (int round = 1;; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(lines) + " lines");
    const std::string old = old_log(lines);
    write_file(log_path(), old);
    for (int c = 0; c < copies; ++c) {
      std::remove(counter(c).c_str());
      std::remove(output(c).c_str());
    }
    auto started = std::chrono::steady_clock::now();
    std::vector<int> statuses = run_together(command_lines);
    double seconds = Seconds(std::chrono::steady_clock::now() - started).count();
    // Every round is checked in full, a quick one as well.
    for (int c = 0; c < copies; ++c) {
      SCOPED_TRACE("copy " + std::to_string(c));
      EXPECT_TRUE(exited_with_zero(statuses[c]));
      EXPECT_EQ(read_file(output(c)), "");
      EXPECT_EQ(read_file(counter(c)), "x");
    }
    // The old log, then one record line for each command, in any order.
    std::string log = read_file(log_path());
    ASSERT_TRUE(log.compare(0, old.size(), old) == 0) << "the old records were changed";
    std::vector<std::string> records = text_lines(log.substr(old.size()));
    std::sort(records.begin(), records.end());
    EXPECT_EQ(records, expected);
    if (HasFailure()) return;
    if (seconds > shown_after) {
      RecordProperty("log_lines", std::to_string(lines));
      RecordProperty("seconds", std::to_string(seconds));
      RecordProperty("rounds", std::to_string(round));
      return;
    }
    if (lines == most_lines) {
      GTEST_SKIP() << "the turns took " << seconds << " s on the longest log, " << lines
                   << " lines: less than the wait for one holder, which nothing showed";
    }
    const double growth = std::max(1.5, aim / seconds);
    lines = std::min(most_lines, static_cast<std::size_t>(static_cast<double>(lines) * growth));
  }
}

INSTANTIATE_TEST_SUITE_P(Copies, TakingTurns,
                         ::testing::Values(TurnsCase{"fifty", 50, 0.1},
                                           TurnsCase{"sixteen", 16, 0.3}),
                         [](const auto& info) { return std::string(info.param.name); });

class HeldLock : public Simultaneous {
 protected:
  // Another program holds the run log locked while the call runs, for
  // `hold` or until the call has ended.
  int call_while_locked(std::chrono::milliseconds hold, double& seconds) {
    write_file(log_path(), "01-01-2000 OLD\r\n");
    int holder = ::open(log_path().c_str(), O_RDONLY);
    EXPECT_EQ(::flock(holder, LOCK_EX), 0);
    auto started = std::chrono::steady_clock::now();
    pid_t pid = start_process(call(counting_command(home_ + "/launches")), home_ + "/out");
    std::atomic<bool> ended{false};
    std::thread release([&] {
      auto until = std::chrono::steady_clock::now() + hold;
      while (!ended && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ::close(holder);
    });
    int status = wait_process(pid);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ended = true;
    release.join();
    return status;
  }
};

// Whether the process has the file at the path open and sleeps between two
// tries at its lock. Where a process's system call cannot be seen, having
// the file open is taken for it.
bool waits_for_lock(pid_t pid, const std::string& path) {
  const std::string proc = "/proc/" + std::to_string(pid);
  bool open = false;
  for (int fd = 0; fd < 64 && !open; ++fd) {
    char target[4096];
    ssize_t size = ::readlink((proc + "/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
    open = size > 0 && std::string(target, static_cast<std::size_t>(size)) == path;
  }
  if (!open) return false;
  std::string call = read_file(proc + "/syscall");
  if (call.empty()) return true;
  long number = std::strtol(call.c_str(), nullptr, 10);
#ifdef SYS_nanosleep
  if (number == SYS_nanosleep) return true;
#endif
  return number == SYS_clock_nanosleep;
}

class ReplacedLog : public HeldLock {
 protected:
  // A copy is started while another program holds the log locked, and is
  // seen waiting for that lock; then `replace` puts something else at the
  // log's path, and the holder lets go of the old file.
  pid_t start_waiting_copy_then(const std::function<void()>& replace) {
    write_file(log_path(), "01-01-2000 OLD\r\n");
    int holder = ::open(log_path().c_str(), O_RDONLY);
    EXPECT_EQ(::flock(holder, LOCK_EX), 0);
    pid_t pid = start_process(call(counting_command(home_ + "/launches")), home_ + "/out");
    // The copy is seen once between two tries at the lock; a second look
    // could find it in a try, the more likely the busier the machine.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool waiting = false;
    while (!(waiting = waits_for_lock(pid, log_path())) &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(waiting) << "the copy was not seen waiting";
    replace();
    ::close(holder);
    return pid;
  }
};

TEST_F(ReplacedLog, WhileACopyWaitsTheCopyLocksTheFileNowAtThePath) {
  int new_holder = -1;
  pid_t pid = start_waiting_copy_then([&] {
    write_file(home_ + "/new", "01-01-2001 NEW\r\n");
    ASSERT_EQ(::rename((home_ + "/new").c_str(), log_path().c_str()), 0);
    // The new log is held by another program in turn.
    new_holder = ::open(log_path().c_str(), O_RDONLY);
    ASSERT_EQ(::flock(new_holder, LOCK_EX), 0);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_FALSE(file_exists(home_ + "/launches")) << "ran while the log at its path was locked";
  EXPECT_EQ(read_file(log_path()), "01-01-2001 NEW\r\n");
  ::close(new_holder);
  std::optional<int> status = wait_process(pid, 10000);
  ASSERT_TRUE(status.has_value()) << "the copy hangs";
  EXPECT_TRUE(exited_with_zero(*status));
  EXPECT_EQ(read_file(home_ + "/out"), "");
  EXPECT_EQ(read_file(home_ + "/launches"), "x");
  EXPECT_EQ(read_file(log_path()),
            "01-01-2001 NEW\r\n" + record(counting_command(home_ + "/launches").substr(11)));
}

// Deleting the log is the way to run a command again: a copy that waited
// meanwhile goes on as a copy started after the delete does, and so does
// one whose log was renamed away.
TEST_F(ReplacedLog, DeletedOrRenamedAwayWhileACopyWaitsTheCopyMakesItAnewAndRuns) {
  const std::string moved = home_ + "/RUNLATCH.OLD";
  const std::string launches = home_ + "/launches";
  for (bool renamed : {false, true}) {
    SCOPED_TRACE(renamed ? "renamed away" : "deleted");
    std::remove(launches.c_str());
    std::remove((home_ + "/out").c_str());
    pid_t pid = start_waiting_copy_then([&] {
      if (renamed) {
        ASSERT_EQ(::rename(log_path().c_str(), moved.c_str()), 0);
      } else {
        ASSERT_EQ(::unlink(log_path().c_str()), 0);
      }
    });
    std::optional<int> status = wait_process(pid, 10000);
    ASSERT_TRUE(status.has_value()) << "the copy hangs";
    EXPECT_TRUE(exited_with_zero(*status));
    EXPECT_EQ(read_file(home_ + "/out"), "");
    EXPECT_EQ(read_file(launches), "x");
    EXPECT_EQ(read_file(log_path()), record(counting_command(launches).substr(11)));
    if (renamed) {
      EXPECT_EQ(read_file(moved), "01-01-2000 OLD\r\n");
    }
  }
}

// A copy holds the lock and reads the log; meanwhile the log is renamed
// away and a new file put at its name, and another copy of the same command
// locks that new log at once, records the command and runs it. The first
// copy then records nothing into the new log it never read: it starts its
// turn over there, finds the other's record, and the command runs once.
TEST_F(ReplacedLog, DuringAHoldersTurnTheCommandStillRunsOnce) {
  const std::string launches = home_ + "/launches";
  const std::string moved = home_ + "/RUNLATCH.OLD";
  const std::string release = home_ + "/release";
  const std::string old = "01-01-2000 OLD\r\n";
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (const std::string& path :
         {launches, release, release + ".held", moved, home_ + "/out", home_ + "/out2"}) {
      std::remove(path.c_str());
    }
    write_file(log_path(), old);
    RunRequest holding = call(counting_command(launches));
    holding.environment.push_back(std::string("LD_PRELOAD=") + RUNLATCH_PRELOADED_FAULTS);
    holding.environment.push_back("FAULT_HOLD_AFTER_LOCK=" + release);
    pid_t holder = start_process(holding, home_ + "/out");
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!file_exists(release + ".held") && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(file_exists(release + ".held")) << "the holder was not seen reading the log";
    ASSERT_EQ(::rename(log_path().c_str(), moved.c_str()), 0);
    write_file(home_ + "/new", "");
    ASSERT_EQ(::rename((home_ + "/new").c_str(), log_path().c_str()), 0);
    std::optional<int> other =
        wait_process(start_process(call(counting_command(launches)), home_ + "/out2"), 10000);
    ASSERT_TRUE(other.has_value()) << "the other copy hangs";
    EXPECT_TRUE(exited_with_zero(*other));
    EXPECT_EQ(read_file(launches), "x");
    write_file(release, "");
    std::optional<int> status = wait_process(holder, 30000);
    ASSERT_TRUE(status.has_value()) << "the holder hangs";
    EXPECT_TRUE(exited_with_zero(*status));
    EXPECT_EQ(read_file(home_ + "/out"), "");
    EXPECT_EQ(read_file(home_ + "/out2"), "");
    EXPECT_EQ(read_file(launches), "x");
    EXPECT_EQ(read_file(log_path()), record(counting_command(launches).substr(11)));
    EXPECT_EQ(read_file(moved), old);
  }
}

// The copy starts its turn over on what the path names, as a copy started
// after the change would, and refuses the FIFO as such a copy does.
TEST_F(ReplacedLog, ByAFifoWhileACopyWaitsIsAnAccessErrorAtTheLogsOpening) {
  pid_t pid = start_waiting_copy_then([&] {
    ASSERT_EQ(::mkfifo((home_ + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(::rename((home_ + "/fifo").c_str(), log_path().c_str()), 0);
  });
  std::optional<int> status = wait_process(pid, 10000);
  ASSERT_TRUE(status.has_value()) << "the copy hangs on the FIFO";
  EXPECT_TRUE(exited_with_zero(*status));
  EXPECT_EQ(read_file(home_ + "/out"), report("Path/File access error", "0101"));
  EXPECT_FALSE(file_exists(home_ + "/launches"));
}

TEST_F(HeldLock, PastTheWaitIsPermissionDeniedAndLaunchesNothing) {
  double seconds = 0;
  int status = call_while_locked(std::chrono::milliseconds(6000), seconds);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(home_ + "/out"), report("Permission denied", "0103"));
  EXPECT_FALSE(file_exists(home_ + "/launches"));
  EXPECT_EQ(read_file(log_path()), "01-01-2000 OLD\r\n");
  EXPECT_GE(seconds, 2.5) << "gave up without waiting";
  EXPECT_LT(seconds, 5.5) << "waited for the holder to let go";
}

TEST_F(HeldLock, BrieflyIsWaitedForAndTheCommandRuns) {
  double seconds = 0;
  int status = call_while_locked(std::chrono::milliseconds(500), seconds);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(home_ + "/out"), "");
  EXPECT_EQ(read_file(home_ + "/launches"), "x");
  EXPECT_EQ(read_file(log_path()), "01-01-2000 OLD\r\n" + today() + " " +
                                       capitals(counting_command(home_ + "/launches").substr(11)) +
                                       "\r\n");
}

TEST_F(Simultaneous, TheLaunchedCommandFindsTheLogUnlockedAndHoldsNoHandleOfIt) {
  // flock(1) with -n fails at once when the lock is still held.
  std::string probe = home_ + "/probe";
  RunRequest request = call(
      "00-00-0000 flock -n RUNLATCH.LOG -c 'echo free > probe'; ls -l /proc/$$/fd > probe.fds");
  request.working_folder = home_;
  int status = wait_process(start_process(request, home_ + "/out"));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(read_file(home_ + "/out"), "");
  EXPECT_EQ(read_file(probe), "free\n");
  std::string fds = read_file(probe + ".fds");
  EXPECT_NE(fds, "");
  EXPECT_EQ(fds.find("RUNLATCH.LOG"), std::string::npos) << fds;
}

}  // namespace
}  // namespace runlatch_test
