// The command launch: the interpreter found in the environment, the limit
// on the command's length and the outcome of the start.
#include "launcher/launch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_platform.h"

namespace runlatch {
namespace {

struct InterpreterCase {
  const char* name;
  std::vector<std::string> environment;
  std::string path;
};

class Interpreter : public testing::TestWithParam<InterpreterCase> {};

TEST_P(Interpreter, IsTheFirstComspecEntryOrTheDefault) {
  FakePlatform fake;
  fake.typed = "00-00-0000 DIR";
  fake.environment_entries = GetParam().environment;
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.direct_output, "");
  ASSERT_EQ(fake.launched.size(), 1u);
  EXPECT_EQ(fake.launched[0].first, GetParam().path);
  EXPECT_EQ(fake.launched[0].second, "DIR");
}

INSTANTIATE_TEST_SUITE_P(
    Environments, Interpreter,
    testing::Values(
        InterpreterCase{"empty_environment", {}, "\\COMMAND.COM"},
        InterpreterCase{"no_comspec", {"PATH=/bin", "HOME=/h"}, "\\COMMAND.COM"},
        InterpreterCase{"comspec", {"PATH=/bin", "COMSPEC=/bin/dash"}, "/bin/dash"},
        InterpreterCase{"first_wins", {"COMSPEC=/bin/bash", "COMSPEC=/bin/dash"}, "/bin/bash"},
        InterpreterCase{"lower_case_name", {"comspec=/bin/bash"}, "\\COMMAND.COM"},
        InterpreterCase{"blank_before_equals", {"COMSPEC =/bin/bash"}, "\\COMMAND.COM"},
        InterpreterCase{"longer_name", {"COMSPECX=/x", "XCOMSPEC=/y"}, "\\COMMAND.COM"},
        InterpreterCase{"name_without_value", {"COMSPEC"}, "\\COMMAND.COM"},
        InterpreterCase{
            "skipped_entries_then_comspec", {"comspec=/a", "COMSPEC =/b", "COMSPEC=/c"}, "/c"},
        InterpreterCase{"trailing_blanks_kept", {"COMSPEC=/bin/sh  "}, "/bin/sh  "},
        InterpreterCase{"equals_in_value", {"COMSPEC=/opt/a=b/sh"}, "/opt/a=b/sh"}),
    [](const auto& info) { return std::string(info.param.name); });

// A launch that fails: the record is in the log before the failure, and
// the report follows.
struct FailedLaunchCase {
  const char* name;
  std::vector<std::string> environment;
  LaunchOutcome outcome;
  const char* message;
  bool fatal;  // a fatal message, else a run-time error at the launch
};

class FailedLaunch : public testing::TestWithParam<FailedLaunchCase> {};

const std::string prompt = "\r\nHit any key to return to system<key>\r\n";

TEST_P(FailedLaunch, ComesAfterTheRecord) {
  const FailedLaunchCase& c = GetParam();
  FakePlatform fake;
  fake.console_output = fake.console_input = true;
  fake.typed = "00-00-0000 DIR";
  fake.environment_entries = c.environment;
  fake.launch_outcome = c.outcome;
  EXPECT_EQ(run_program(fake), 0);
  // Both are ended by CR LF; only a run-time error waits for a key.
  EXPECT_EQ(fake.direct_output, c.fatal ? "\r\n" + std::string(c.message) + "\r\n"
                                        : fake.report(c.message, "0401") + prompt);
  EXPECT_EQ(fake.log(), "12-22-2026 DIR\r\n");
  EXPECT_TRUE(fake.launched.empty());
  EXPECT_EQ(fake.events, "BACXAXKIXADWFXULbE");
  EXPECT_EQ(fake.open_handles, 0);

  // The run counts as done: the next call that day ends at the run gate.
  fake.launch_outcome = LaunchOutcome::finished;
  fake.direct_output.clear();
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.direct_output, "");
  EXPECT_TRUE(fake.launched.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, FailedLaunch,
    testing::Values(
        FailedLaunchCase{
            "empty_comspec", {"COMSPEC="}, LaunchOutcome::finished, "Illegal function call", false},
        FailedLaunchCase{
            "cannot_start", {}, LaunchOutcome::cannot_start, "Illegal function call", false},
        FailedLaunchCase{
            "not_enough_memory", {}, LaunchOutcome::not_enough_memory, "Out of memory", false},
        FailedLaunchCase{"memory_arena",
                         {},
                         LaunchOutcome::memory_chain_damaged,
                         "DOS memory-arena error",
                         true},
        FailedLaunchCase{
            "far_heap", {}, LaunchOutcome::memory_not_returned, "Far heap corrupt", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLength, OneHundredTwentyFourCharactersLaunch) {
  const std::string command = "ECHO " + std::string(119, 'Y');
  ASSERT_EQ(command.size(), max_command_length);
  FakePlatform fake;
  fake.typed = "00-00-0000 " + command;
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.direct_output, "");
  ASSERT_EQ(fake.launched.size(), 1u);
  EXPECT_EQ(fake.launched[0].second, command);
}

TEST(CommandLength, OneHundredTwentyFiveAreAnIllegalFunctionCallAfterTheRecord) {
  const std::string command = "ECHO " + std::string(120, 'Y');
  FakePlatform fake;
  fake.typed = "00-00-0000 " + command;
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.direct_output, fake.report("Illegal function call", "0401"));
  EXPECT_EQ(fake.log(), "12-22-2026 " + command + "\r\n");
  EXPECT_TRUE(fake.launched.empty());
  EXPECT_EQ(fake.events, "BACXAXKIXADWFXUbE");  // no interpreter run
}

TEST(CommandLength, IsCountedOnTheTypedColumnsOnACaseSensitiveHost) {
  FakePlatform fake;
  fake.as_typed = true;
  fake.typed = "00-00-0000 echo " + std::string(120, 'y');
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_TRUE(fake.launched.empty());
  EXPECT_EQ(fake.direct_output, fake.report("Illegal function call", "0401"));
}

// On a host whose command line is UTF-8 the limit counts characters, of
// any width.
TEST(CommandLength, CountsCharactersOnAUtf8Host) {
  std::string wide_124 = "echo ";
  for (int i = 0; i < 119; ++i) wide_124 += i % 2 == 0 ? "\xC3\xA9" : "\xF0\x9F\x98\x80";
  for (const std::string& command : {wide_124, wide_124 + "x"}) {
    FakePlatform fake;
    fake.as_typed = true;
    fake.utf8 = true;
    fake.typed = "00-00-0000 " + command;
    EXPECT_EQ(run_program(fake), 0);
    if (command == wide_124) {
      EXPECT_EQ(fake.direct_output, "");
      ASSERT_EQ(fake.launched.size(), 1u);
      EXPECT_EQ(fake.launched[0].second, command);
    } else {
      EXPECT_EQ(fake.direct_output, fake.report("Illegal function call", "0401"));
      EXPECT_TRUE(fake.launched.empty());
    }
  }
}

// A record line is the date, a blank and the command: one that would not
// read back as that same line is never written, and the command never runs.
struct UnreadableCase {
  const char* name;
  std::string command;
  std::size_t line_storage;
  bool recorded;  // read back whole, so recorded (and refused for its length)
};

class RecordReadBack : public testing::TestWithParam<UnreadableCase> {};

TEST_P(RecordReadBack, DecidesWhetherTheCommandIsRecorded) {
  const UnreadableCase& c = GetParam();
  FakePlatform fake;
  fake.offered_line_storage = c.line_storage;
  fake.files[FakePlatform::log_path] = FakeFile{"01-01-2000 OLD\r\n"};
  fake.typed = "00-00-0000 " + c.command;
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_TRUE(fake.launched.empty());
  EXPECT_EQ(fake.open_handles, 0);
  const std::string refused =
      "\r\nIllegal function call in module RUNLATCH at address 1A2B:0401\r\n";
  EXPECT_EQ(fake.direct_output, refused);
  if (!c.recorded) {
    EXPECT_EQ(fake.log(), "01-01-2000 OLD\r\n");
    EXPECT_EQ(fake.events, "BbE");  // the log is not even opened
    return;
  }
  EXPECT_EQ(fake.log(), "01-01-2000 OLD\r\n12-22-2026 " + c.command + "\r\n");
  // The record reads back: the next call finds it and ends in silence.
  fake.direct_output.clear();
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.direct_output, "");
  EXPECT_EQ(fake.log(), "01-01-2000 OLD\r\n12-22-2026 " + c.command + "\r\n");
}

// The longest line the reader takes is 32767 characters, or what the host's
// line storage holds when that is less; the record line is 11 characters
// longer than its command.
INSTANTIATE_TEST_SUITE_P(
    Commands, RecordReadBack,
    testing::Values(
        UnreadableCase{"longest_line", std::string(32767 - 11, 'Z'), 32767, true},
        UnreadableCase{"one_character_more", std::string(32767 - 10, 'Z'), 32767, false},
        UnreadableCase{"far_longer", std::string(93407, 'Z'), 32767, false},
        UnreadableCase{"line_storage_is_the_limit", std::string(200 - 11, 'Z'), 200, true},
        UnreadableCase{"beyond_the_line_storage", std::string(200 - 10, 'Z'), 200, false},
        UnreadableCase{"storage_beyond_the_longest_line", std::string(32767 - 10, 'Z'), 65535,
                       false},
        UnreadableCase{"ctrl_z_first", "\x1A" + std::string(130, 'Z'), 32767, false},
        UnreadableCase{"ctrl_z_last", std::string(130, 'Z') + "\x1A", 32767, false},
        UnreadableCase{"line_feed_last", std::string(130, 'Z') + "\n", 32767, false},
        UnreadableCase{"line_feeds_last", std::string(130, 'Z') + "\n\n", 32767, false},
        UnreadableCase{"line_feed_inside", "Z\nZ" + std::string(130, 'Z'), 32767, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Short commands the same way: refused before the log is touched, or
// recorded and run.
TEST(RecordReadBack, ShortCommandsRunUnlessTheirRecordWouldNotReadBack) {
  const struct {
    std::string command;
    bool runs;
  } cases[] = {{"ECHO A\x1A", false},
               {"ECHO A\n", false},
               {"\n", false},
               {"ECHO \nA", true},
               {"ECHO \n\nA", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.command));
    FakePlatform fake;
    fake.typed = "00-00-0000 " + c.command;
    EXPECT_EQ(run_program(fake), 0);
    if (c.runs) {
      EXPECT_EQ(fake.direct_output, "");
      ASSERT_EQ(fake.launched.size(), 1u);
      EXPECT_EQ(fake.launched[0].second, c.command);
      EXPECT_EQ(fake.log(), "12-22-2026 " + c.command + "\r\n");
    } else {
      EXPECT_EQ(fake.direct_output,
                "\r\nIllegal function call in module RUNLATCH at address 1A2B:0401\r\n");
      EXPECT_TRUE(fake.launched.empty());
      EXPECT_EQ(fake.log(), std::nullopt);
    }
  }
}

TEST(FindInterpreter, ReturnsTheValueOfTheFirstExactEntry) {
  auto found = [](std::vector<std::string> entries) {
    FakePlatform fake;
    fake.environment_entries = std::move(entries);
    return find_interpreter(fake);
  };
  EXPECT_EQ(found({"COMSPEC=", "COMSPEC=/b"}), "");
  EXPECT_EQ(found({}), "\\COMMAND.COM");
  EXPECT_EQ(found({"COMSPE=/a", "OMSPEC=/b"}), "\\COMMAND.COM");
}

// Whether the name's letter case counts is the host's to say.
TEST(FindInterpreter, MatchesTheNameInAnyLetterCaseWhereTheHostsNamesDo) {
  const struct {
    std::vector<std::string> entries;
    const char* exact;     // found where names match exactly
    const char* any_case;  // found where they match in any case
  } cases[] = {
      {{"ComSpec=C:\\cmd.exe"}, "\\COMMAND.COM", "C:\\cmd.exe"},
      {{"comspec=/a", "COMSPEC=/b"}, "/b", "/a"},
      {{"COMSPEC=/b", "comspec=/a"}, "/b", "/b"},
      // Only the letters a-z fold; the name's end stays the equals sign.
      {{"COMSPEC_=/a", "C0MSPEC=/b"}, "\\COMMAND.COM", "\\COMMAND.COM"},
      {{"comspec"}, "\\COMMAND.COM", "\\COMMAND.COM"},
  };
  for (const auto& c : cases) {
    for (bool any_case : {false, true}) {
      SCOPED_TRACE(testing::PrintToString(c.entries) + (any_case ? " any case" : " exact"));
      FakePlatform fake;
      fake.environment_entries = c.entries;
      fake.names_ignore_case = any_case;
      EXPECT_EQ(find_interpreter(fake), any_case ? c.any_case : c.exact);
    }
  }
}

// The launch tells the host what the start found of standard output.
TEST(Launch, HandsTheHostWhetherStandardOutputWasTheConsole) {
  for (bool console : {false, true}) {
    FakePlatform fake;
    fake.typed = "00-00-0000 DIR";
    fake.console_output = console;
    EXPECT_EQ(run_program(fake), 0);
    EXPECT_EQ(fake.launched_with_console_output, console);
  }
}

}  // namespace
}  // namespace runlatch
