// Real faults under the real program on Linux: a full disk, a read-only
// file system, no free file handle, a command killed by a signal, a closed
// standard output. Each leaves the run log as it was, but for the
// program's own record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>

#include "real_process.h"

namespace runlatch_test {
namespace {

class Fault : public ::testing::Test {
 protected:
  void TearDown() override {
    if (mounted_) ::umount2(home_.c_str(), MNT_DETACH);
  }

  // A file system of its own for the home folder: tmpfs of the given size.
  // Skips the test where mounting is not permitted.
  void mount_small_file_system(const std::string& size) {
    std::string options = "size=" + size + ",mode=0700";
    if (::mount("tmpfs", home_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      GTEST_SKIP() << "mounting a file system is not permitted here (" << std::strerror(errno)
                   << "); the fake machine's full disk and write-protected cases cover this";
    }
    mounted_ = true;
  }

  std::string log_path() const { return home_ + "/RUNLATCH.LOG"; }

  // Runs the program on a command line; returns what it wrote to standard
  // output, and its wait status in `status`.
  // `request` brings the binary (the usual one when it names none), the
  // closed handles, the limits and entries to add to the environment.
  std::string call(const std::string& command_line, int& status, RunRequest request = {}) {
    if (request.argv.empty()) request.argv = {RUNLATCH_BINARY};
    request.argv.resize(1);
    request.argv.push_back(command_line);
    // The request's own entries come after the plain call's.
    std::vector<std::string> environment = environment_for(home_);
    environment.insert(environment.end(), request.environment.begin(), request.environment.end());
    request.environment = environment;
    request.working_folder = work_;
    std::remove(output_.c_str());
    status = wait_process(start_process(request, output_));
    return read_file(output_);
  }

  // The launches of the counting command, outside the home folder.
  std::string launches() const { return read_file(work_ + "/launches"); }

  TempFolder home_folder_{"home"};
  TempFolder work_folder_{"work"};
  std::string home_ = home_folder_.path();
  // The commands' working folder, where they count their launches.
  const std::string work_ = work_folder_.path();
  const std::string output_ = work_ + "/out";
  bool mounted_ = false;
};

const std::string counting = "00-00-0000 printf x >> launches";
std::string record_of(const std::string& command_line) { return record(command_line.substr(11)); }

TEST_F(Fault, FullDiskKeepsWhatFittedAndTheNextRecordJoinsIt) {
  mount_small_file_system("16k");
  if (IsSkipped()) return;
  // Old records of another day fill the log's first block but for 16 bytes;
  // a filler takes every other block.
  std::string old;
  while (old.size() < 4096 - 16) old += "01-01-2000 OLD\r\n";
  ASSERT_EQ(old.size(), 4096u - 16);
  write_file(log_path(), old);
  {
    int filler = ::open((home_ + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    std::string block(4096, 'f');
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    ::close(filler);
  }
  const std::string record = record_of(counting);
  ASSERT_GT(record.size(), 16u);

  int status = 0;
  EXPECT_EQ(call(counting, status), report("Disk full", "0307"));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(launches(), "");
  const std::string part = record.substr(0, 16);
  ASSERT_EQ(read_file(log_path()), old + part);

  // Room again: the next record is written straight behind the part.
  ASSERT_EQ(std::remove((home_ + "/filler").c_str()), 0);
  EXPECT_EQ(call(counting, status), "");
  EXPECT_EQ(launches(), "x");
  ASSERT_EQ(read_file(log_path()), old + part + record);
  std::vector<std::string> lines = text_lines(read_file(log_path()));
  ASSERT_EQ(lines.size(), old.size() / 16 + 1);
  EXPECT_EQ(lines.back(), part + record.substr(0, record.size() - 2));

  // That joined line is no record of the command, so one more call runs it
  // and writes a whole record line, which the call after that finds.
  EXPECT_EQ(call(counting, status), "");
  EXPECT_EQ(call(counting, status), "");
  EXPECT_EQ(launches(), "xx");
  EXPECT_EQ(read_file(log_path()), old + part + record + record);
}

TEST_F(Fault, ReadOnlyFileSystemIsPermissionDeniedAndTheLogStaysAsItWas) {
  mount_small_file_system("64k");
  if (IsSkipped()) return;
  const std::string log = "01-01-2000 OLD\r\n" + record_of(counting);
  write_file(log_path(), log);
  ASSERT_EQ(::mount("tmpfs", home_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0)
      << std::strerror(errno);
  int status = 0;
  // Today's record is there, but the log cannot be opened for writing.
  EXPECT_EQ(call(counting, status), report("Permission denied", "0101"));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // With standard output closed the report has nowhere to go; the end is
  // the same.
  RunRequest closed;
  closed.close_output = true;
  EXPECT_EQ(call("00-00-0000 printf y >> launches", status, closed), "");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(launches(), "");
  EXPECT_EQ(read_file(log_path()), log);
}

TEST_F(Fault, NoFreeFileHandle) {
  // Standard input, output and error are open. With one handle more, the
  // run log can be created and checked, and the lock then holds that
  // handle while the scan asks for another. With none, the first open of
  // the log fails; only a program without shared libraries to load gets
  // that far. That copy loads no pinned clock either, and it ends before
  // the date is read.
  struct Case {
    const char* binary;
    long limit;
    bool log_exists;
    std::string expected_report;
  };
  const Case cases[] = {
      {RUNLATCH_BINARY, 4, true, report("File not found", "0201")},
      {RUNLATCH_BINARY, 4, false, report("File not found", "0201")},
      {RUNLATCH_STATIC_BINARY, 3, true, report("Path/File access error", "0101")},
      {RUNLATCH_STATIC_BINARY, 3, false, report("Path/File access error", "0101")},
  };
#ifdef RUNLATCH_SANITIZED
  // The sanitizers' own checks take file handles (a pipe to probe memory),
  // so a count that is exact for the program is not exact for them.
  GTEST_SKIP() << "handle counts are not exact under the sanitizers; the plain build runs this";
#endif
  const std::string old = "01-01-2000 OLD\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.binary) + " limit " + std::to_string(c.limit));
    std::remove(log_path().c_str());
    if (c.log_exists) write_file(log_path(), old);
    RunRequest child;
    child.argv = {c.binary};
    child.file_limit = c.limit;
    int status = 0;
    EXPECT_EQ(call(counting, status, child), c.expected_report);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(launches(), "");
    if (c.log_exists) {
      EXPECT_EQ(read_file(log_path()), old);
    } else if (c.limit == 4) {
      EXPECT_EQ(read_file(log_path()), "");  // created empty, as always
    } else {
      EXPECT_FALSE(file_exists(log_path()));
    }
  }
  // One handle more is enough for the whole run.
  std::remove(log_path().c_str());
  RunRequest child;
  child.file_limit = 5;
  int status = 0;
  const std::string touching = "00-00-0000 touch launched";
  EXPECT_EQ(call(touching, status, child), "");
  EXPECT_TRUE(file_exists(work_ + "/launched"));
  EXPECT_EQ(read_file(log_path()), record_of(touching));
}

// Memory that runs out at any of the program's allocations ends it with its
// report and exit code 0, never by a signal: no room for a string is
// "Out of string space", none for a file's buffer "Out of memory". The
// command does not run, and the log keeps its old records and at most the
// day's record. From the first allocation on, then from the second, and so
// on, until the program has all it needs and the command runs.
TEST_F(Fault, MemoryRunningOutAtAnyAllocationEndsWithTheReport) {
#ifdef RUNLATCH_SANITIZED
  GTEST_SKIP() << "the sanitizers' allocator stands where the failing one would";
#endif
  const std::string old = "01-01-2000 OLD\r\n";
  const std::string command_line = "00-00-0000 printf launched-by-a-long-command >> launches";
  const std::regex no_memory(report_pattern("Out of memory"));
  int no_string_space = 0;
  bool ran = false;
  for (int from = 1; from <= 300 && !ran; ++from) {
    SCOPED_TRACE("no memory from allocation " + std::to_string(from) + " on");
    write_file(log_path(), old);
    std::remove((work_ + "/launches").c_str());
    RunRequest child;
    child.environment = {std::string("LD_PRELOAD=") + RUNLATCH_FAILING_ALLOCATIONS,
                         "FAULT_MALLOC_FROM=" + std::to_string(from)};
    int status = 0;
    const std::string output = call(command_line, status, child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << output;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string log = read_file(log_path());
    ran = !launches().empty();
    if (ran) {
      EXPECT_EQ(output, "");
      EXPECT_EQ(log, old + record_of(command_line));
      break;
    }
    if (output == report("Out of string space", "0601")) {
      ++no_string_space;
    } else {
      EXPECT_TRUE(std::regex_match(output, no_memory)) << output;
    }
    EXPECT_TRUE(log == old || log == old + record_of(command_line)) << log;
  }
  EXPECT_TRUE(ran) << "the command never ran";
  EXPECT_GT(no_string_space, 0);
}

TEST_F(Fault, CommandKilledBySignalOrStandardOutputClosedEndsNormally) {
  struct Case {
    std::string command_line;
    bool close_output;
  };
  const Case cases[] = {
      {"00-00-0000 printf x >> launches; kill -KILL $$", false},
      {"00-00-0000 printf x >> launches; kill -SEGV $$", false},
      {"00-00-0000 printf x >> launches; kill -TERM $$", false},
      {"00-00-0000 printf x >> launches; echo lost 2>/dev/null", true},
  };
  const std::string old = "01-01-2000 OLD\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command_line);
    write_file(log_path(), old);
    std::remove((work_ + "/launches").c_str());
    RunRequest child;
    child.close_output = c.close_output;
    int status = 0;
    EXPECT_EQ(call(c.command_line, status, child), "");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(launches(), "x");
    EXPECT_EQ(read_file(log_path()), old + record_of(c.command_line));
    // The next call finds the record, killed command or not.
    EXPECT_EQ(call(c.command_line, status, child), "");
    EXPECT_EQ(launches(), "x");
    EXPECT_EQ(read_file(log_path()), old + record_of(c.command_line));
  }
}

// The descriptors of the process on the run log, from 0 up, with their
// access mode and position.
std::map<int, std::pair<int, long long>> log_descriptors_of(pid_t pid, const std::string& log) {
  std::map<int, std::pair<int, long long>> found;
  const std::string proc = "/proc/" + std::to_string(pid);
  for (int fd = 0; fd < 10; ++fd) {
    char target[4096];
    ssize_t size = ::readlink((proc + "/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
    if (size <= 0 || std::string(target, static_cast<std::size_t>(size)) != log) continue;
    std::string info = read_file(proc + "/fdinfo/" + std::to_string(fd));
    std::string::size_type pos = info.find("pos:"), flags = info.find("flags:");
    if (pos == std::string::npos || flags == std::string::npos) continue;
    found[fd] = {static_cast<int>(std::strtol(info.c_str() + flags + 6, nullptr, 8) & O_ACCMODE),
                 std::atoll(info.c_str() + pos + 4)};
  }
  return found;
}

// A standard handle closed at start stays closed: the program takes none of
// its numbers for a file of its own (the log, its lock), and the command
// finds it closed too. The log is long, so that the scan, with the lock
// held, lasts long enough to be watched.
TEST_F(Fault, ClosedStandardHandlesStayClosed) {
  std::string old;
  for (int line = 0; line < 400000; ++line) old += "01-01-2000 OLD\r\n";
  // The command looks at its handles before any redirection of its own.
  const std::string command_line =
      "00-00-0000 a=; for f in 0 1 2; do [ -e /proc/$$/fd/$f ] && a=${a}o || a=${a}c; done;"
      " printf x >> launches; echo $a > handles";
  const struct {
    bool input, output;
    const char* handles;
  } cases[] = {{true, false, "coo\n"}, {false, true, "oco\n"}, {true, true, "cco\n"}};
  auto log_descriptors = [&](pid_t pid) { return log_descriptors_of(pid, log_path()); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.handles);
    write_file(log_path(), old);
    std::remove((work_ + "/launches").c_str());
    RunRequest request;
    request.argv = {RUNLATCH_BINARY, command_line};
    // The request's own entries come after the plain call's.
    std::vector<std::string> environment = environment_for(home_);
    environment.insert(environment.end(), request.environment.begin(), request.environment.end());
    request.environment = environment;
    request.working_folder = work_;
    request.close_input = c.input;
    request.close_output = c.output;
    pid_t pid = start_process(request, output_);
    // The standard handles are looked at between two looks at the scan's
    // descriptor (the log open for reading, moved from its start): between
    // them the program only reads, so no open of its own is under way.
    std::string taken;
    int status = 0;
    std::map<int, std::pair<int, long long>> before = log_descriptors(pid);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      std::map<int, std::pair<int, long long>> after = log_descriptors(pid);
      for (const auto& [fd, seen] : before) {
        auto again = after.find(fd);
        bool scanning = seen.first == O_RDONLY && seen.second > 0 && again != after.end() &&
                        again->second.first == O_RDONLY && again->second.second >= seen.second;
        if (!scanning) continue;
        for (const auto& [standard, ignored] : after) {
          if (standard <= 2 && taken.find(std::to_string(standard)) == std::string::npos) {
            taken += std::to_string(standard);
          }
        }
      }
      before = after;
    }
    EXPECT_EQ(taken, "") << "the log was open on these standard handles";
    EXPECT_TRUE(exited_with_zero(status));
    EXPECT_EQ(launches(), "x");
    EXPECT_EQ(read_file(work_ + "/handles"), c.handles);
    EXPECT_TRUE(read_file(log_path()) == old + record_of(command_line));
  }
}

// A pipe whose reader has gone makes every write of the program fail; the
// program ends as usual, with 0, and the command still gets the broken
// pipe signal as it was found at start.
TEST_F(Fault, StandardOutputToAPipeNobodyReadsEndsNormally) {
  RunRequest broken;
  broken.broken_output = true;
  int status = 0;
  call("?", status, broken);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

  // A report into the broken pipe: HOME names a missing folder.
  const std::string home = home_;
  home_ += "/missing";
  call("00-00-0000 printf x >> launches", status, broken);
  home_ = home;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(launches(), "");

  // The command's own disposition of the broken pipe signal.
  EXPECT_EQ(call("00-00-0000 grep '^SigIgn' /proc/self/status > ignored", status), "");
  std::string ignored = read_file(work_ + "/ignored");
  ASSERT_EQ(ignored.rfind("SigIgn:", 0), 0u) << ignored;
  unsigned long long mask = std::stoull(ignored.substr(7), nullptr, 16);
  EXPECT_EQ(mask & (1ULL << (SIGPIPE - 1)), 0u) << ignored;
}

}  // namespace
}  // namespace runlatch_test
