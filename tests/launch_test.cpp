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

// One environment and the interpreter path the run must launch from it. The path is compared byte
// for byte, so blanks and further equals signs in a value count.
struct InterpreterCase {
  // Becomes the suffix of the generated test's name, so it must be unique in the suite and hold
  // only letters, digits and underscores.
  const char* name;
  std::vector<std::string> environment;
  std::string path;
};

class Interpreter : public testing::TestWithParam<InterpreterCase> {};

// Runs the whole program for each environment and looks at the path handed to the launch, so the
// lookup is checked together with its use.
TEST_P(Interpreter, IsTheFirstComspecEntryOrTheDefault) {
  FakePlatform fake;
  fake.typed = "00-00-0000 DIR";
  fake.environment_entries = GetParam().environment;
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.direct_output, "");
  // An ASSERT, since the lines below index the first launch and must not run on an empty list.
  ASSERT_EQ(fake.launched.size(), 1u);
  EXPECT_EQ(fake.launched[0].first, GetParam().path);
  EXPECT_EQ(fake.launched[0].second, "DIR");
}

// Only the exact, case-sensitive name COMSPEC directly before the equals sign matches. Entries
// that come close are passed over without ending the search: with comspec=/a, COMSPEC =/b and
// COMSPEC=/c the result is /c.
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
  // What the fake launch is told to report. The empty_comspec case leaves it at finished, so its
  // error comes from the empty path alone.
  LaunchOutcome outcome;
  const char* message;
  bool fatal;  // a fatal message, else a run-time error at the launch
};

class FailedLaunch : public testing::TestWithParam<FailedLaunchCase> {};

const std::string prompt = "\r\nHit any key to return to system<key>\r\n";

TEST_P(FailedLaunch, ComesAfterTheRecord) {
  const FailedLaunchCase& c = GetParam();
  FakePlatform fake;
  // With both set, a run-time error is followed by the key prompt; the CommandLength tests leave
  // them unset and expect the report without it.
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
  // The order of the platform calls is compared as a whole, so a step added, dropped or moved in
  // the program changes this string.
  EXPECT_EQ(fake.events, "BACXAXIXADWXLbE");
  EXPECT_EQ(fake.open_handles, 0);

  // The run counts as done: the next call that day ends at the run gate.
  fake.launch_outcome = LaunchOutcome::finished;
  // Emptied so that the check below sees the second run's output only.
  fake.direct_output.clear();
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.direct_output, "");
  // The outcome would now let a launch succeed, so an empty list shows that none was tried.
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
        FailedLaunchCase{
            "memory_arena", {}, LaunchOutcome::memory_arena_error, "DOS memory-arena error", true},
        FailedLaunchCase{
            "far_heap", {}, LaunchOutcome::far_heap_corrupt, "Far heap corrupt", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLength, OneHundredTwentyFourCharactersLaunch) {
  const std::string command = "ECHO " + std::string(119, 'Y');
  // Ties the literal to the limit: 5 characters of "ECHO " and 119 more make 124.
  ASSERT_EQ(command.size(), max_command_length);
  FakePlatform fake;
  fake.typed = "00-00-0000 " + command;
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.direct_output, "");
  ASSERT_EQ(fake.launched.size(), 1u);
  EXPECT_EQ(fake.launched[0].second, command);
}

// One character past the limit, 5 + 120 = 125. The record is still written, because the length is
// refused only at the launch.
TEST(CommandLength, OneHundredTwentyFiveAreAnIllegalFunctionCallAfterTheRecord) {
  const std::string command = "ECHO " + std::string(120, 'Y');
  FakePlatform fake;
  fake.typed = "00-00-0000 " + command;
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.direct_output, fake.report("Illegal function call", "0401"));
  EXPECT_EQ(fake.log(), "12-22-2026 " + command + "\r\n");
  EXPECT_TRUE(fake.launched.empty());
  // The same sequence as for a failed launch, less the L.
  EXPECT_EQ(fake.events, "BACXAXIXADWXbE");  // no interpreter run
}

// The command keeps its lower case here, and its 125 characters are refused just the same.
TEST(CommandLength, IsCountedOnTheTypedColumnsOnACaseSensitiveHost) {
  FakePlatform fake;
  fake.as_typed = true;
  fake.typed = "00-00-0000 echo " + std::string(120, 'y');
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_TRUE(fake.launched.empty());
  EXPECT_EQ(fake.direct_output, fake.report("Illegal function call", "0401"));
}

TEST(FindInterpreter, ReturnsTheValueOfTheFirstExactEntry) {
  auto found = [](std::vector<std::string> entries) {
    FakePlatform fake;
    fake.environment_entries = std::move(entries);
    return find_interpreter(fake);
  };
  // An empty value still counts as found: it is returned as it is, with neither the later entry
  // nor the default in its place.
  EXPECT_EQ(found({"COMSPEC=", "COMSPEC=/b"}), "");
  EXPECT_EQ(found({}), "\\COMMAND.COM");
  // Names one letter short at either end do not match.
  EXPECT_EQ(found({"COMSPE=/a", "OMSPEC=/b"}), "\\COMMAND.COM");
}

}  // namespace
}  // namespace runlatch
