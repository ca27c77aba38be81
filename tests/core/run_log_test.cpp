// The run log: the run gate's line test over real log bytes, and what each
// call leaves in the log.
#include "launcher/run_log.h"

#include <gtest/gtest.h>

#include <string>

#include "allocation_count.h"
#include "fake_platform.h"

namespace runlatch {
namespace {

using namespace std::string_literals;

// A log, a command asked for today (12-22-2026, daily marker), and whether
// the run gate lets it through.
struct GateCase {
  const char* name;
  std::string log;
  std::string command;
  bool already_run;
};

class RunGate : public testing::TestWithParam<GateCase> {};

TEST_P(RunGate, MatchesTodaysRecordsOfTheCommand) {
  const GateCase& c = GetParam();
  FakePlatform fake;
  fake.typed = "00-00-0000 " + c.command;
  fake.files[FakePlatform::log_path].bytes = c.log;
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.direct_output, "");
  if (c.already_run) {
    EXPECT_TRUE(fake.launched.empty());
    EXPECT_EQ(fake.log(), c.log);
  } else {
    EXPECT_EQ(fake.launched.size(), 1u);
    EXPECT_EQ(fake.log(), c.log + "12-22-2026 " + c.command + "\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Logs, RunGate,
    testing::Values(
        GateCase{"same_command", "12-22-2026 DIR\r\n", "DIR", true},
        GateCase{"stored_longer_matches", "12-22-2026 DIR /W\r\n", "DIR", true},
        GateCase{"stored_shorter_does_not", "12-22-2026 DIR\r\n", "DIR /W", false},
        GateCase{"stored_in_lower_case", "12-22-2026 dir\r\n", "DIR", false},
        GateCase{"other_day", "12-21-2026 DIR\r\n", "DIR", false},
        GateCase{"other_year", "12-22-2025 DIR\r\n", "DIR", false},
        GateCase{"short_line", "12-22-20\r\n", "DIR", false},
        GateCase{"date_only", "12-22-2026\r\n", "DIR", false},
        GateCase{"date_and_blank", "12-22-2026 \r\n", "DIR", false},
        GateCase{"ends_inside_command", "12-22-2026 DI\r\n", "DIR", false},
        GateCase{"extra_blank_before_command", "12-22-2026  DIR\r\n", "DIR", false},
        GateCase{"trailing_blank_asked", "12-22-2026 DIR\r\n", "DIR ", false},
        GateCase{"column_11_letter", "12-22-2026XDIR\r\n", "DIR", true},
        GateCase{"column_11_tab", "12-22-2026\tDIR\r\n", "DIR", true},
        GateCase{"column_11_high_byte",
                 "12-22-2026\xFF"
                 "DIR\r\n",
                 "DIR", true},
        GateCase{"column_11_cr_ends_line", "12-22-2026\rXDIR\r\n", "DIR", false},
        GateCase{"nul_inside_record", "12-22-2026 D\0IR\r\n"s, "DIR", true},
        GateCase{"nul_inside_date",
                 "12-2\0"
                 "2-2026 DIR\r\n"s,
                 "DIR", true},
        GateCase{"later_line", "12-21-2026 DIR\r\nJUNK\r\n\r\n12-22-2026 DIR\r\n", "DIR", true},
        GateCase{"last_line_without_cr_lf", "12-21-2026 X\r\n12-22-2026 DIR", "DIR", true},
        GateCase{"lf_lines_first_record", "12-22-2026 DIR\n12-21-2026 X\n", "DIR", true},
        GateCase{"lf_lines_later_record", "12-21-2026 X\n12-22-2026 DIR\n", "DIR", false},
        GateCase{"after_a_long_log",
                 std::string(700, '#') + "\r\n" + std::string(40, '-') + "\r\n12-22-2026 DIR\r\n",
                 "DIR", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IsRecordOfToday, ComparesDateAndCommandColumnsExactly) {
  EXPECT_TRUE(is_record_of_today("12-22-2026 ABC", "12-22-2026", "ABC"));
  EXPECT_TRUE(is_record_of_today("12-22-2026?ABCD", "12-22-2026", "ABC"));
  EXPECT_FALSE(is_record_of_today("12-22-2026 AB", "12-22-2026", "ABC"));
  EXPECT_FALSE(is_record_of_today("12-22-2026 abc", "12-22-2026", "ABC"));
  EXPECT_FALSE(is_record_of_today("12-22-202", "12-22-2026", "A"));
  EXPECT_FALSE(is_record_of_today("12-22-2026", "12-22-2026", "A"));
  EXPECT_FALSE(is_record_of_today("12-22-2026 ", "12-22-2026", "A"));
  EXPECT_FALSE(is_record_of_today("", "12-22-2026", "A"));
}

// A host with the least line storage still reads back the longest record
// line the program writes: a command field of 115 characters.
TEST(RunLog, TheLongestRecordReadsBackInTheLeastLineStorage) {
  FakePlatform fake;
  fake.offered_line_storage = 126;
  fake.typed = "00-00-0000 " + std::string(114, 'C') + "D";
  fake.files[FakePlatform::log_path].bytes = "";
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.direct_output, "");
  EXPECT_EQ(fake.launched.size(), 1u);
  EXPECT_EQ(fake.log(), "12-22-2026 " + std::string(114, 'C') + "D\r\n");
}

// The scan allocates what it needs when it opens the log, and nothing for
// each line it tests.
TEST(RunLog, TheScanAllocatesTheSameForTenLinesAsForThousands) {
  auto scan_allocations = [](int lines) {
    FakePlatform fake;
    std::string log;
    for (int i = 0; i < lines; ++i) {
      log +=
          i % 4 == 0 ? "12-22-2026 DIR /W\r\n" : "12-22-2026 OTHER " + std::to_string(i) + "\r\n";
      if (i % 9 == 0) log += "12-2"s + '\0' + "2-2026 XYZ\n\r\n";
    }
    fake.files[FakePlatform::log_path].bytes = log;
    fake.read_sizes.reserve(log.size());  // the fake's own record of reads
    fake.events.reserve(log.size());
    fake.dates = {{2026, 12, 21}};
    RunTime run_time(fake);
    OpenFileTable files;
    run_time.attach_open_files(files);
    std::size_t before = testing_memory::allocations();
    EXPECT_FALSE(find_run_record(run_time, files, FakePlatform::log_path, "DIR"));
    return testing_memory::allocations() - before;
  };
  EXPECT_EQ(scan_allocations(10), scan_allocations(5000));
}

// Across midnight: the date is read for each line whose command part
// matches, at the moment it is tested, whether the line is tested where it
// lies or read carefully (the NUL, and reads that end inside lines), and
// for no other line. With other commands' records between them, the lines
// are found by the search of the block, and the date changes between two
// of the lines it found.
TEST(RunLog, EachLineWhoseCommandMatchesMeetsTheDateOfItsOwnTest) {
  for (int others : {0, 40}) {
    std::string between;
    for (int i = 0; i < others; ++i)
      between += "12-23-2026 DIAL UP NO " + std::to_string(i) + "\r\n";
    const std::string log = between + "12-22-2026 DIR\r\n" +
                            between +                           // tested at 12-21: not today's
                            "12-22-2026 OTHER\r\n" +            // no date read
                            "12-2" + '\0' + "2-2026 DIR\r\n" +  // at 12-23
                            between + "12-23-2026 DI\r\n" +     // too short: no date read
                            "12-23-2026 DIR /W\r\n" +           // at 12-23: a record of today
                            "12-23-2026 DIR\r\n" + between;     // not reached
    for (std::size_t block : {512, 4096}) {
      for (std::size_t read_limit : {0, 1, 5, 16, 17, 33}) {
        FakePlatform fake;
        fake.files[FakePlatform::log_path].bytes = log;
        fake.read_limit = read_limit;
        fake.input_block = block;
        fake.dates = {{2026, 12, 21}, {2026, 12, 23}};
        RunTime run_time(fake);
        OpenFileTable files;
        run_time.attach_open_files(files);
        std::string what = std::to_string(others) + " others, blocks of " + std::to_string(block) +
                           ", reads of " + std::to_string(read_limit);
        EXPECT_TRUE(find_run_record(run_time, files, FakePlatform::log_path, "DIR")) << what;
        EXPECT_EQ(fake.date_calls, 3u) << what;
      }
    }
  }
}

// The host gives the folder and how its paths are joined; the name is the
// core's.
TEST(RunLogPath, IsTheNameInTheHostsFolder) {
  const struct {
    const char* folder;
    const char* path;
  } cases[] = {
      {"C:\\", "C:\\RUNLATCH.LOG"},
      {"C:\\Users\\Ann", "C:\\Users\\Ann\\RUNLATCH.LOG"},
      {"C:/Users/Ann/", "C:/Users/Ann/RUNLATCH.LOG"},  // the other separator ends it too
      {"", ""},                                        // no folder: no path
  };
  for (const auto& c : cases) {
    FakePlatform fake;
    fake.log_folder = c.folder;
    EXPECT_EQ(run_log_path(fake), c.path) << c.folder;
  }
}

TEST(RunLogPath, IsAskedOfTheHostOnceARun) {
  FakePlatform fake;
  fake.typed = "00-00-0000 DIR";
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.folder_asked, 1);
  EXPECT_EQ(fake.log(), "12-22-2026 DIR\r\n");
}

TEST(RunLog, EmptyLogIsScannedWithoutALineAndGetsOneRecord) {
  FakePlatform fake;
  fake.typed = "00-00-0000 DIR";
  fake.files[FakePlatform::log_path].bytes = "";
  run_program(fake);
  EXPECT_EQ(fake.log(), "12-22-2026 DIR\r\n");
  EXPECT_EQ(fake.date_calls, 1u);  // only for the record
  EXPECT_EQ(fake.write_sizes, std::vector<std::size_t>{16});
}

TEST(RunLog, RecordOverAFinalCtrlZLeavesNoCtrlZ) {
  FakePlatform fake;
  fake.typed = "00-00-0000 DIR";
  fake.files[FakePlatform::log_path].bytes = "12-21-2026 DIR\r\n\x1A";
  run_program(fake);
  EXPECT_EQ(fake.log(), "12-21-2026 DIR\r\n12-22-2026 DIR\r\n");
}

TEST(RunLog, RecordOverACtrlZWithBytesBehindKeepsThem) {
  FakePlatform fake;
  fake.typed = "00-00-0000 DIR";
  fake.files[FakePlatform::log_path].bytes =
      "12-21-2026 A\r\n\x1A"
      "0123456789ABCDEFGHIJKLMN";
  run_program(fake);
  // The 16 bytes of the record from the Ctrl-Z on; the old bytes behind it.
  EXPECT_EQ(fake.log(), "12-21-2026 A\r\n12-22-2026 DIR\r\nFGHIJKLMN");
  EXPECT_EQ(fake.written.find('\x1A'), std::string::npos);
}

TEST(RunLog, ACtrlZBeforeTheLast128BytesHidesEveryNewRecord) {
  FakePlatform fake;
  fake.typed = "00-00-0000 DIR";
  const std::string old = "\x1A" + std::string(200, 'p');
  fake.files[FakePlatform::log_path].bytes = old;
  run_program(fake);
  run_program(fake);
  EXPECT_EQ(fake.launched.size(), 2u);
  EXPECT_EQ(fake.log(), old + "12-22-2026 DIR\r\n12-22-2026 DIR\r\n");
}

TEST(RunLog, TheLaunchedCommandMayDeleteTheClosedLog) {
  FakePlatform fake;
  fake.typed = "00-00-0000 DIR";
  int open_while_running = -1;
  fake.while_child_runs = [&] {
    open_while_running = fake.open_handles;
    fake.files.erase(FakePlatform::log_path);
  };
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(open_while_running, 0);
  EXPECT_EQ(fake.log(), std::nullopt);
  EXPECT_EQ(fake.direct_output, "");
}

}  // namespace
}  // namespace runlatch
