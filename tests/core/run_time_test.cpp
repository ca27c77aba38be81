// The run time: the report's bytes, the return prompt, the fatal messages,
// the break setting and the end sequence's closing of files.
#include "runtime/run_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "fake_platform.h"
#include "launcher/text_file.h"

namespace runlatch {
namespace {

// Raises the error on a started run time; returns what the program wrote
// past standard output.
std::string raise(FakePlatform& fake, std::uint8_t number, Step step) {
  RunTime run_time(fake);
  run_time.start_run_time();
  try {
    // The cast passes the number on as it is, whether or not it has a message, so the rows for
    // "Unprintable error" need no other way in.
    run_time.raise_run_time_error(static_cast<RunTimeError>(number), step);
  } catch (const ProcessExit& exit) {
    // The end of the program arrives as an exception, so the fake can still be looked at
    // afterwards. The code is 0 even after a run-time error.
    EXPECT_EQ(exit.code, 0);
    return fake.direct_output;
  }
  ADD_FAILURE() << "raise_run_time_error returned";
  return {};
}

struct ReportCase {
  int number;
  const char* message;
};

class Report : public testing::TestWithParam<ReportCase> {};

// The location is the fake's code segment, 1A2B unless a test sets another, and the number of the
// step that failed: Step::launch prints as 0401.
TEST_P(Report, HasTheMessageAndTheLocation) {
  FakePlatform fake;
  EXPECT_EQ(
      raise(fake, static_cast<std::uint8_t>(GetParam().number), Step::launch),
      std::string("\r\n") + GetParam().message + " in module RUNLATCH at address 1A2B:0401\r\n");
  EXPECT_EQ(fake.standard_output, "");
  EXPECT_EQ(fake.keys_waited, 0);
  // B is the saving of the break setting, b its putting back and E the exit.
  EXPECT_EQ(fake.events, "BbE");
}

// The last five rows have no message of their own and share one text. 6 lies between two numbers
// that have one, 77 just past the highest of them, and 255 is the largest the number's type holds.
INSTANTIATE_TEST_SUITE_P(
    Numbers, Report,
    testing::Values(ReportCase{5, "Illegal function call"}, ReportCase{7, "Out of memory"},
                    ReportCase{14, "Out of string space"}, ReportCase{25, "Device fault"},
                    ReportCase{53, "File not found"}, ReportCase{57, "Device I/O error"},
                    ReportCase{61, "Disk full"}, ReportCase{62, "Input past end of file"},
                    ReportCase{67, "Too many files"}, ReportCase{68, "Device unavailable"},
                    ReportCase{70, "Permission denied"}, ReportCase{71, "Disk not ready"},
                    ReportCase{72, "Disk-media error"}, ReportCase{75, "Path/File access error"},
                    ReportCase{76, "Path not found"}, ReportCase{1, "Unprintable error"},
                    ReportCase{8, "Unprintable error"}, ReportCase{6, "Unprintable error"},
                    ReportCase{77, "Unprintable error"}, ReportCase{255, "Unprintable error"}),
    [](const auto& info) { return std::to_string(info.param.number); });

// Each side is padded with zeros: segment 0x00AF gives 00AF, step 0x000A gives 000A. The steps are
// cast from bare numbers, so the report must not depend on a list of known steps.
TEST(Report, LocationIsFourUpperCaseHexDigitsOnEachSide) {
  FakePlatform fake;
  fake.segment = 0x00AF;
  EXPECT_EQ(raise(fake, 76, static_cast<Step>(0xBEEF)),
            "\r\nPath not found in module RUNLATCH at address 00AF:BEEF\r\n");
  FakePlatform high;
  high.segment = 0xFFFF;
  EXPECT_EQ(raise(high, 76, static_cast<Step>(0x000A)),
            "\r\nPath not found in module RUNLATCH at address FFFF:000A\r\n");
}

struct PromptCase {
  const char* name;
  bool output_console;
  bool input_console;
  bool prompt;
  bool seen = true;  // the host says someone can see the console
};

class ReturnPrompt : public testing::TestWithParam<PromptCase> {};

TEST_P(ReturnPrompt, FollowsTheReportOnlyOnTheConsole) {
  FakePlatform fake;
  fake.console_output = GetParam().output_console;
  fake.console_input = GetParam().input_console;
  fake.console_seen = GetParam().seen;
  fake.typed = "00-00-0000 DIR";
  fake.log_folder_exists = false;
  EXPECT_EQ(run_program(fake), 0);
  std::string expected = "\r\nPath not found in module RUNLATCH at address 1A2B:0101\r\n";
  if (GetParam().prompt) expected += "\r\nHit any key to return to system<key>\r\n";
  EXPECT_EQ(fake.direct_output, expected);
  EXPECT_EQ(fake.keys_waited, GetParam().prompt ? 1 : 0);
  EXPECT_EQ(fake.standard_output, "");
  EXPECT_EQ(fake.events.substr(fake.events.size() - 2), "bE");
}

INSTANTIATE_TEST_SUITE_P(Flags, ReturnPrompt,
                         testing::Values(PromptCase{"both", true, true, true},
                                         PromptCase{"output_only", true, false, false},
                                         PromptCase{"input_only", false, true, false},
                                         PromptCase{"neither", false, false, false},
                                         // A console out of every user's sight.
                                         PromptCase{"both_unseen", true, true, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The keys typed before the pause's end are dropped by the host's read; the
// pause lasts by the host's clock, also where its sleeps end early.
TEST(ReturnPrompt, PausesHalfASecondBetweenMakingTheInputReadyAndReadingTheKey) {
  // Without a real limit one sleep can cover the 500 ms; with 55 it takes at least ten, since nine
  // give 495; with 1 it takes 500.
  for (std::uint32_t longest_sleep : {0xFFFFFFFFu, 55u, 1u}) {
    SCOPED_TRACE(longest_sleep);
    FakePlatform fake;
    fake.console_output = fake.console_input = true;
    fake.typed = "00-00-0000 DIR";
    fake.log_folder_exists = false;
    fake.longest_sleep = longest_sleep;
    EXPECT_EQ(run_program(fake), 0);
    ASSERT_TRUE(fake.key_wait_prepared_at && fake.key_read_at);
    // The times are unsigned, so a key read before the input was made ready would wrap to a huge
    // value and fail the upper bound.
    std::uint64_t paused = *fake.key_read_at - *fake.key_wait_prepared_at;
    EXPECT_GE(paused, 500u);
    // The pause may overshoot by less than one sleep: 554 is the most for sleeps of 55. The sum is
    // taken in 64 bits because 500 + 0xFFFFFFFF would wrap to 499 in 32.
    EXPECT_LT(paused, 500ull + longest_sleep);
  }
}

TEST(ReturnPrompt, NeverAfterANormalEnd) {
  for (const char* typed : {"?", "", "12-21-2026 DIR", "00-00-0000 DIR"}) {
    FakePlatform fake;
    fake.console_output = fake.console_input = true;
    fake.typed = typed;
    EXPECT_EQ(run_program(fake), 0);
    EXPECT_EQ(fake.direct_output, "") << typed;
    EXPECT_EQ(fake.keys_waited, 0) << typed;
  }
}

struct FatalCase {
  const char* name;
  FatalMessage message;
  const char* text;
};

class FatalAtStart : public testing::TestWithParam<FatalCase> {};

// A refused start bypasses the report: the text stands between line ends without module or
// address, and no key is awaited although both console flags are on.
TEST_P(FatalAtStart, WritesTheTextAloneAndRunsNoStep) {
  FakePlatform fake;
  fake.console_output = fake.console_input = true;
  fake.refuse_start = GetParam().message;
  fake.typed = "00-00-0000 DIR";
  fake.files[FakePlatform::log_path].bytes = "12-21-2026 DIR\r\n\x1A";
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.direct_output, std::string("\r\n") + GetParam().text + "\r\n");
  EXPECT_EQ(fake.keys_waited, 0);
  EXPECT_EQ(fake.standard_output, "");
  EXPECT_EQ(fake.display, "");
  // Nothing was taken, opened, launched or changed before the exit.
  EXPECT_EQ(fake.events, "E");
  EXPECT_EQ(fake.log(), "12-21-2026 DIR\r\n\x1A");
  EXPECT_FALSE(fake.break_disabled);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, FatalAtStart,
    testing::Values(FatalCase{"dos_version", FatalMessage::dos_version,
                              "Requires DOS 2.10 or later"},
                    FatalCase{"memory_arena", FatalMessage::memory_arena, "DOS memory-arena error"},
                    FatalCase{"far_heap", FatalMessage::far_heap, "Far heap corrupt"}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike the fatal messages, this failure goes through the usual report, at step 0001, with the
// prompt and the break setting put back. The absent log and the empty launch list show that no
// later step ran.
TEST(StartUp, NoRoomForStringsIsOutOfMemoryBeforeAnyStep) {
  FakePlatform fake;
  fake.console_output = fake.console_input = true;
  fake.string_storage = false;
  fake.typed = "00-00-0000 DIR";
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.direct_output,
            "\r\nOut of memory in module RUNLATCH at address 1A2B:0001\r\n"
            "\r\nHit any key to return to system<key>\r\n");
  EXPECT_EQ(fake.log(), std::nullopt);
  EXPECT_TRUE(fake.launched.empty());
  EXPECT_TRUE(fake.break_restored);
}

TEST(NoRoom, IsOutOfStringSpaceAndEndsAtOnceWhenItsOwnReportFindsNoneEither) {
  FakePlatform fake;
  RunTime run_time(fake);
  run_time.start_run_time();
  EXPECT_THROW(run_time.end_for_no_room(), ProcessExit);
  EXPECT_EQ(fake.direct_output,
            "\r\nOut of string space in module RUNLATCH at address 1A2B:0601\r\n");
  // Again while that report is made: the program ends without another.
  fake.direct_output.clear();
  EXPECT_THROW(run_time.end_for_no_room(), ProcessExit);
  EXPECT_EQ(fake.direct_output, "");
}

TEST(BreakSetting, IsSavedFirstAndPutBackJustBeforeEveryExit) {
  struct End {
    const char* typed;
    bool folder;
    LaunchOutcome outcome;
  };
  const End ends[] = {
      {"?", true, LaunchOutcome::finished},
      {"00-00-0000", true, LaunchOutcome::finished},
      {"12-21-2026 DIR", true, LaunchOutcome::finished},
      {"00-00-0000 DIR", true, LaunchOutcome::finished},
      {"00-00-0000 DIR", false, LaunchOutcome::finished},  // run-time error 76
      {"00-00-0000 DIR", true, LaunchOutcome::cannot_start},
      {"00-00-0000 DIR", true, LaunchOutcome::memory_not_returned},
  };
  for (const End& end : ends) {
    FakePlatform fake;
    fake.typed = end.typed;
    fake.log_folder_exists = end.folder;
    fake.launch_outcome = end.outcome;
    EXPECT_EQ(run_program(fake), 0);
    EXPECT_EQ(fake.events.front(), 'B') << fake.events;
    // A single b, together with the tail below, means the setting is not put back at an earlier
    // point, such as before the launch.
    EXPECT_EQ(std::count(fake.events.begin(), fake.events.end(), 'b'), 1) << fake.events;
    EXPECT_EQ(fake.events.substr(fake.events.size() - 2), "bE") << fake.events;
  }
}

// Two files left open when the program ends, the way a failing step could
// leave them.
struct TwoOpenFiles {
  // The table is attached before the first open, so the end sequence can find both files. The 8
  // bytes of text stay in the first file's buffer, far below a block of 512, so A.LOG still holds
  // its old bytes when the end begins.
  TwoOpenFiles() {
    fake.files["A.LOG"].bytes = "old\r\n";
    fake.files["B.LOG"].bytes = "line\r\n";
    run_time.start_run_time();
    run_time.attach_open_files(table);
    first.open_for_append("A.LOG", Step::append_open);
    first.write_text("buffered", Step::append_write_command);
    second.open_for_input("B.LOG", Step::find_open);
  }
  // Gives the exit code, or -1 when end_program came back instead of throwing, so a missing exit
  // fails the comparison with 0.
  int end() {
    try {
      run_time.end_program();
    } catch (const ProcessExit& exit) {
      return exit.code;
    }
    return -1;
  }
  FakePlatform fake;
  RunTime run_time{fake};
  OpenFileTable table;
  TextFile first{run_time, table};
  TextFile second{run_time, table};
};

TEST(EndSequence, ClosesOpenFilesWritingWhatIsBuffered) {
  TwoOpenFiles open;
  EXPECT_EQ(open.fake.open_handles, 2);
  EXPECT_EQ(open.end(), 0);
  EXPECT_EQ(open.fake.open_handles, 0);
  EXPECT_EQ(open.fake.files["A.LOG"].bytes, "old\r\nbuffered");
  EXPECT_EQ(open.fake.direct_output, "");
  EXPECT_EQ(open.fake.events, "BAIWXXbE");
}

TEST(EndSequence, AFailedCloseIsReportedAndTheOtherFileStillClosed) {
  TwoOpenFiles open;
  // The first close fails, yet both handles are given back. The report names 0501, the step of the
  // end's own closing, not a step of the file's earlier use.
  open.fake.close_failure = Injected{1, Failure::drive_not_ready};
  EXPECT_EQ(open.end(), 0);
  EXPECT_EQ(open.fake.direct_output,
            "\r\nDisk not ready in module RUNLATCH at address 1A2B:0501\r\n");
  EXPECT_EQ(open.fake.open_handles, 0);
  // Each handle closed once: a second close of one would fail in the fake
  // and give a further report.
  EXPECT_EQ(open.fake.events, "BAIWXXbE");
  EXPECT_EQ(open.fake.files["A.LOG"].bytes, "old\r\nbuffered");
}

TEST(EndSequence, AFailedWriteOutReleasesTheFileAndReportsOnce) {
  TwoOpenFiles open;
  // The first write fails, so the buffered text is lost and A.LOG keeps its old bytes. The handle
  // is closed all the same and the write is not tried again, so the events read as after a good
  // end.
  open.fake.write_failure = Injected{1, Failure::write_fault};
  EXPECT_EQ(open.end(), 0);
  EXPECT_EQ(open.fake.direct_output,
            "\r\nDevice fault in module RUNLATCH at address 1A2B:0501\r\n");
  EXPECT_EQ(open.fake.open_handles, 0);
  EXPECT_EQ(open.fake.events, "BAIWXXbE");
  EXPECT_EQ(open.fake.files["A.LOG"].bytes, "old\r\n");
}

TEST(EndSequence, AFailureWhileClosingAfterAReportGivesASecondReportThenThePrompt) {
  FakePlatform fake;
  fake.console_output = fake.console_input = true;
  fake.files["C.LOG"].bytes = "";
  RunTime run_time(fake);
  run_time.start_run_time();
  OpenFileTable table;
  run_time.attach_open_files(table);
  TextFile file(run_time, table);
  file.open_for_append("C.LOG", Step::append_open);
  file.write_text("x", Step::append_write_command);
  // The byte written above is still in the buffer, so the full disk shows itself when the end
  // closes the file, not at write_text.
  fake.disk_space = 0;
  try {
    run_time.raise_run_time_error(RunTimeError::disk_not_ready, Step::find_read_line);
  } catch (const ProcessExit& exit) {
    EXPECT_EQ(exit.code, 0);
  }
  // A failure inside the end does not start a second end: its report follows the first, the
  // remaining steps go on, and the prompt comes once.
  EXPECT_EQ(fake.direct_output,
            "\r\nDisk not ready in module RUNLATCH at address 1A2B:0203\r\n"
            "\r\nDisk full in module RUNLATCH at address 1A2B:0501\r\n"
            "\r\nHit any key to return to system<key>\r\n");
  EXPECT_EQ(fake.open_handles, 0);
  EXPECT_EQ(fake.keys_waited, 1);
  EXPECT_EQ(fake.events, "BAWXbE");
  // The file that failed was forgotten: closing it again asks nothing of
  // the host.
  file.close(Step::append_close);
  EXPECT_EQ(fake.events, "BAWXbE");
}

// The check beside the step list refuses what it is there to refuse.
constexpr std::uint16_t shared_number[] = {0x0101, 0x0203, 0x0101};
constexpr std::uint16_t number_zero[] = {0x0101, 0x0000};
constexpr std::uint16_t all_distinct[] = {0x0001, 0x0101, 0x0102};
// These are checked at compile time, so a wrong answer stops the build. The equal numbers stand
// first and last, where comparing neighbours alone would miss them; the zero is refused although
// it occurs once.
static_assert(!step_numbers_distinct(shared_number, 3));
static_assert(!step_numbers_distinct(number_zero, 2));
static_assert(step_numbers_distinct(all_distinct, 3));

}  // namespace
}  // namespace runlatch
