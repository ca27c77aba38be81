// The POSIX host's own fast paths: the local date kept from one conversion
// while the clock's second stays the same, and input read in blocks larger
// than the core's own, with lines, CR LF pairs and runs of bytes split by
// the blocks' ends; and the descriptor the run log's lock is taken on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/text_file.h"
#include "platform/posix/local_date.h"
#include "platform/posix/posix_platform.h"
#include "real_process.h"
#include "runtime/run_time.h"
#include "saved_zone.h"

namespace runlatch {
namespace {

CalendarDate converted(std::time_t second) {
  struct tm local {};
  localtime_r(&second, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

void expect_same_date(const CalendarDate& got, std::time_t second, const char* zone) {
  CalendarDate want = converted(second);
  EXPECT_EQ(got.year, want.year) << zone << " at " << second;
  EXPECT_EQ(got.month, want.month) << zone << " at " << second;
  EXPECT_EQ(got.day, want.day) << zone << " at " << second;
}

// TZ as it was, put back after every test.
class ZoneTest : public runlatch_test::SavedZoneTest {};

// A scan that runs across local midnight sees the new date from the first
// second of the new day on, and a clock set back sees the old one again.
TEST_F(ZoneTest, DateFollowsTheClockAcrossMidnight) {
  // UTC; zones behind and ahead, one by a half hour; a zone whose summer
  // time starts at local midnight, so that midnight never comes that day.
  const char* zones[] = {"UTC0", "EST5EDT,M3.2.0,M11.1.0", "IST-5:30",
                         "BRT3BRST,M10.3.0/0,M2.3.0/0"};
  for (const char* zone : zones) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    LocalDateCache cache;
    // Midnight UTC of 18 October 2026, the third Sunday of October, when
    // the last zone starts its summer time, and of 22 December 2025.
    for (std::time_t day : {std::time_t{1792281600}, std::time_t{1766361600}}) {
      for (std::time_t second = day - 6 * 3600 - 5; second < day + 6 * 3600 + 5; second += 1) {
        expect_same_date(cache.at(second), second, zone);
        if (HasFailure()) return;
      }
      // Back across midnight, as when the clock is set back.
      for (std::time_t second : {day + 6 * 3600, day - 12 * 3600, day + 12 * 3600, day - 1}) {
        expect_same_date(cache.at(second), second, zone);
      }
    }
  }
}

class BlockTest : public ::testing::Test {
 protected:
  void write(const std::string& bytes) { runlatch_test::write_file(path_, bytes); }
  // The lines of the file, read in a child process, so that a run-time
  // error, which ends the process with code 0, fails the test.
  std::vector<std::string> read_all() {
    std::string saved = folder_ + "/lines";
    EXPECT_EXIT(
        {
          TextFile file(run_time_, files_);
          file.open_for_input(path_, Step::find_open);
          std::ofstream out(saved, std::ios::binary);
          std::string line;
          while (!file.at_end_of_text(Step::find_at_end)) {
            line = file.read_line(Step::find_read_line);
            out << line.size() << ' ' << line;
          }
          file.close(Step::find_close);
          out.close();
          std::_Exit(42);
        },
        ::testing::ExitedWithCode(42), "");
    std::ifstream in(saved, std::ios::binary);
    std::vector<std::string> lines;
    std::size_t size = 0;
    while (in >> size) {
      in.get();
      std::string line(size, '\0');
      in.read(line.data(), static_cast<std::streamsize>(size));
      lines.push_back(line);
    }
    ::unlink(saved.c_str());
    return lines;
  }

  runlatch_test::TempFolder temp_{"host"};
  const std::string folder_ = temp_.path();
  const std::string path_ = folder_ + "/text";
  char* argv_[1] = {nullptr};
  PosixPlatform platform_{0, argv_};
  RunTime run_time_{platform_};
  OpenFileTable files_;
};

constexpr std::size_t block = PosixPlatform::input_block;

TEST_F(BlockTest, HostReadsLargerBlocksThanTheCore) {
  EXPECT_GT(platform_.input_block_size(), TextFile::block_size);
}

// Every special byte, and CR LF and LF CR pairs, placed on both sides of
// block ends, among long and short runs of other bytes.
TEST_F(BlockTest, LinesReadAcrossBlockEndsFollowTheTextRules) {
  const std::string specials[] = {
      "\r\n", "\r", "\n", "\n\r", "\n\n\r", "\r\r\n", std::string(1, '\0'), "\t"};
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 random(seed);
    std::string bytes;
    while (bytes.size() < 3 * block + 1000) {
      std::size_t run = random() % 4 == 0 ? random() % 3000 : random() % 60;
      for (std::size_t i = 0; i < run; ++i) bytes += static_cast<char>('A' + random() % 26);
      const std::string& special = specials[random() % 8];
      bytes += special;
    }
    // Pairs split by the first two block ends, and a run that ends at one.
    bytes.replace(block - 1, 2, "\r\n");
    bytes.replace(2 * block - 1, 2, "\n\r");
    bytes[3 * block - 1] = 'Z';
    bytes[3 * block] = 'Q';
    if (seed % 2 == 0) bytes[3 * block + 500] = '\x1A';
    write(bytes);
    std::vector<std::string> want = runlatch_test::text_lines(bytes);
    std::vector<std::string> got = read_all();
    ASSERT_EQ(got.size(), want.size()) << "seed " << seed;
    for (std::size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(got[i], want[i]) << "seed " << seed << ", line " << i;
    }
  }
}

// The longest line that may be read, gathered across a block end, and one
// byte more, which ends the program with its report.
TEST_F(BlockTest, LineLimitHoldsAcrossBlockEnds) {
  std::string filler;
  while (filler.size() < block - 20000) filler += std::string(98, 'x') + "\r\n";
  std::string longest(TextFile::max_line_length, 'L');
  longest[100] = '\0';  // dropped, so it does not count
  longest += 'L';
  write(filler + longest + "\r\nend");
  std::vector<std::string> lines = read_all();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], std::string(TextFile::max_line_length, 'L'));
  EXPECT_EQ(lines.back(), "end");

  write(filler + longest + "L\r\n");
  std::string report = folder_ + "/report";
  EXPECT_EXIT(
      {
        int out = ::open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, STDOUT_FILENO);
        TextFile file(run_time_, files_);
        file.open_for_input(path_, Step::find_open);
        std::string line;
        while (!file.at_end_of_text(Step::find_at_end)) line = file.read_line(Step::find_read_line);
        std::_Exit(42);
      },
      ::testing::ExitedWithCode(0), "");
  std::string shown = runlatch_test::read_file(report);
  EXPECT_NE(shown.find("Illegal function call"), std::string::npos) << shown;
}

}  // namespace
}  // namespace runlatch

namespace runlatch {
namespace {

// The run log's lock: taken on a descriptor open for reading and writing,
// which NFSv4 asks of an exclusive lock, and never written through; where
// the file may only be read, on one open for reading, as before.
class LockFileTest : public ::testing::Test {
 protected:
  runlatch_test::TempFolder temp_{"lock"};
  const std::string folder_ = temp_.path();
  const std::string path_ = folder_ + "/RUNLATCH.LOG";
  char* argv_[1] = {nullptr};
  PosixPlatform platform_{0, argv_};
};

TEST_F(LockFileTest, IsTakenOnADescriptorOpenForWritingAndLeavesTheFileAsItWas) {
  runlatch_test::write_file(path_, "01-01-2000 OLD\r\n");
  OpenResult opened = platform_.open_lock_file(path_);
  ASSERT_EQ(opened.failure, Failure::none);
  const int fd = static_cast<int>(opened.handle);
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_ACCMODE, O_RDWR);
  EXPECT_EQ(platform_.try_lock_file(opened.handle).state, LockState::locked);
  platform_.close_lock_file(opened.handle);
  EXPECT_EQ(runlatch_test::read_file(path_), "01-01-2000 OLD\r\n");
}

TEST_F(LockFileTest, OnAReadOnlyFileSystemIsTakenOnADescriptorOpenForReading) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a read-only file system needs root";
  // In a child with a mount namespace of its own, so that the mount is
  // gone with it.
  EXPECT_EXIT(
      {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=64k") != 0) {
          std::_Exit(2);
        }
        runlatch_test::write_file(path_, "01-01-2000 OLD\r\n");
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") != 0) {
          std::_Exit(3);
        }
        OpenResult opened = platform_.open_lock_file(path_);
        if (opened.failure != Failure::none) std::_Exit(4);
        if ((::fcntl(static_cast<int>(opened.handle), F_GETFL) & O_ACCMODE) != O_RDONLY) {
          std::_Exit(5);
        }
        if (platform_.try_lock_file(opened.handle).state != LockState::locked) std::_Exit(6);
        std::_Exit(42);
      },
      ::testing::ExitedWithCode(42), "");
}

}  // namespace
}  // namespace runlatch
