// RUNLATCH.EXE on the FreeDOS kernel: what DOSBox forgives. A power cut
// during the command, a disk that fails, a line break after the command to
// a device that fails, and the return prompt with the timer's interrupt
// masked.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dos/state_fields.h"
#include "freedos_machine.h"

namespace runlatch_freedos_test {
namespace {

using runlatch_dos_test::parse_states;
using runlatch_dos_test::State;

// The row that starts with this text, or -1.
int row_starting(const std::vector<std::string>& rows, const std::string& text) {
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    if (rows[row].compare(0, text.size(), text) == 0) return row;
  }
  return -1;
}

const std::string old_log = "01-01-2000 OLD\r\n";
const std::string prompt = "Hit any key to return to system";

// A power cut during the command: OFF ends the machine at once, before
// RUNLATCH or the shell could write anything more. The record was put on
// the disk before the command started, after whatever the log held.
struct PowerCutCase {
  const char* name;
  bool log_exists;
};

class PowerCut : public testing::TestWithParam<PowerCutCase> {};

TEST_P(PowerCut, TheRecordIsOnTheDiskAfterwards) {
  Machine machine;
  std::string before = GetParam().log_exists ? old_log : "";
  if (GetParam().log_exists) machine.put("RUNLATCH.LOG", before);
  ASSERT_TRUE(machine.run({"RUNLATCH 00-00-0000 OFF", "ECHO not cut > AFTER.TXT"}))
      << machine.screen_at_time_limit();
  EXPECT_FALSE(machine.exists("AFTER.TXT"));  // the machine ended in the command
  EXPECT_EQ(machine.get("RUNLATCH.LOG"), before + today + " OFF\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    FreeDos, PowerCut, testing::Values(PowerCutCase{"NewLog", false}, PowerCutCase{"OldLog", true}),
    [](const testing::TestParamInfo<PowerCutCase>& info) { return std::string(info.param.name); });

// The machine's power cut is one (the control of the cases above): what a
// program wrote to a file it had not closed is lost with it, the kernel's
// buffers never written out.
TEST(MachinePowerCut, LosesWhatTheKernelHadNotWrittenOut) {
  Machine machine;
  ASSERT_TRUE(machine.run({"CUTOPEN"})) << machine.screen_at_time_limit();
  EXPECT_EQ(machine.get("CUTOPEN.TXT"), "");
}

// After a command that leaves the cursor on the last screen line, the line
// break goes to standard output: here COM1, which fails (no port behind
// it), so the kernel raises a critical error on that write. The program's
// own handler must be the one in place: FreeCOM's asks "(A)bort,
// (I)gnore, (R)etry, (F)ail?", and Abort would end RUNLATCH with its own
// divide-error handler left in vector 00h, in memory that DOS has freed,
// and the break setting it keeps off while its handlers are in.
TEST(LineBreakAfterTheCommand, ToAFailingDeviceIsTakenByTheProgramsOwnHandler) {
  Machine machine;
  // "a" typed twice, one and two seconds on, answers the system's question
  // with Abort should it come.
  ASSERT_TRUE(machine.run({"BREAK ON", "STATE", "KEYTYPE 18:1E61 36:1E61",
                           "SET COMSPEC=C:\\STATE.COM", "RUNLATCH 00-00-0000 LAST>COM1",
                           "SET COMSPEC=A:\\COMMAND.COM", "STATE", "SCREEN"}))
      << machine.screen_at_time_limit();
  std::vector<State> states = parse_states(machine.get("STATE.TXT"));
  ASSERT_EQ(states.size(), 3u);  // before, the command, after
  const State& before = states[0];
  const State& after = states[2];
  EXPECT_EQ(after.at("V00"), before.at("V00"));
  EXPECT_EQ(after.at("V04"), before.at("V04"));
  EXPECT_EQ(after.at("V24"), before.at("V24"));
  EXPECT_EQ(after.at("BRK"), "01");
  for (const std::string& row : screen_rows(machine.get("SCREEN.BIN"))) {
    EXPECT_EQ(row.find("(A)bort"), std::string::npos) << row;
  }
  EXPECT_EQ(machine.get("RUNLATCH.LOG"), std::string(today) + " LAST\r\n");
}

// A disk that fails every write (blkdebug under C:): the kernel raises a
// real critical error when the log is made, and the program's own handler
// takes it: the report of the step and the return prompt, never the
// system's question; nothing runs, and the vectors and the break setting
// are the user's afterwards. What the test programs write goes to A:.
TEST(CriticalError, FromARealDiskIsTheProgramsReport) {
  Machine machine;
  MachineOptions options;
  options.failing_writes = true;
  options.enter_every_ms = 200;
  // The programs copied to A: first (reading C: works), so that nothing after
  // RUNLATCH needs C:.
  ASSERT_TRUE(machine.run({"A:", "COPY C:\\STATE.COM A:\\ > NUL", "COPY C:\\SCREEN.COM A:\\ > NUL",
                           "COPY C:\\RUNLATCH.EXE A:\\ > NUL", "BREAK ON", "STATE",
                           "SET COMSPEC=A:\\STATE.COM", "RUNLATCH 00-00-0000 X", "STATE", "SCREEN"},
                          options))
      << machine.screen_at_time_limit();
  std::vector<State> states = parse_states(machine.get("STATE.TXT", 'A'));
  ASSERT_EQ(states.size(), 2u);  // before and after: the command never ran
  for (const char* vector : {"V00", "V04", "V24"}) {
    EXPECT_EQ(states[1].at(vector), states[0].at(vector)) << vector;
  }
  EXPECT_EQ(states[1].at("BRK"), "01");
  std::vector<std::string> rows = screen_rows(machine.get("SCREEN.BIN", 'A'));
  int report = row_starting(rows, "Device I/O error in module RUNLATCH at address ");
  ASSERT_GE(report, 0);
  EXPECT_EQ(rows.at(report).substr(51, 5), ":0101");
  EXPECT_EQ(row_of(rows, prompt), report + 2);
  for (const std::string& row : rows) EXPECT_EQ(row.find("(A)bort"), std::string::npos) << row;
  EXPECT_FALSE(machine.exists("RUNLATCH.LOG"));
}

// The return prompt's pause with the timer's interrupt (IRQ 0) masked: the
// BIOS tick count stands still, the timer chip runs on. The pause must end
// and the prompt take the key that the host presses on the keyboard (IRQ
// 1), or the machine never gets to its end.
TEST(ReturnPrompt, EndsWithTheTimerInterruptMaskedBeforeTheProgram) {
  Machine machine;
  machine.put("RUNLATCH.LOG", old_log);
  machine.make_read_only("RUNLATCH.LOG");
  MachineOptions options;
  options.enter_every_ms = 200;
  ASSERT_TRUE(machine.run({"MASKIRQ", "RUNLATCH 00-00-0000 X", "SCREEN"}, options))
      << machine.screen_at_time_limit();
  std::vector<std::string> rows = screen_rows(machine.get("SCREEN.BIN"));
  int report = row_starting(rows, "Path/File access error in module RUNLATCH at address ");
  ASSERT_GE(report, 0);
  EXPECT_EQ(rows.at(report).substr(57, 5), ":0101");
  EXPECT_EQ(row_of(rows, prompt), report + 2);
  EXPECT_EQ(machine.get("RUNLATCH.LOG"), old_log);
}

TEST(ReturnPrompt, EndsAfterACommandThatMasksTheTimerInterrupt) {
  Machine machine;
  MachineOptions options;
  options.enter_every_ms = 200;
  // The block refused its growth after the command, as if the command had
  // left too little memory: "Out of memory" with the prompt.
  ASSERT_TRUE(machine.run({"SET COMSPEC=C:\\MASKIRQ.COM", "CRITERR FN=4A N=4 RET=08 TIMES=2",
                           "RUNLATCH 00-00-0000 X", "SCREEN"},
                          options))
      << machine.screen_at_time_limit();
  std::vector<std::string> rows = screen_rows(machine.get("SCREEN.BIN"));
  int report = row_starting(rows, "Out of memory in module RUNLATCH at address ");
  ASSERT_GE(report, 0);
  EXPECT_EQ(rows.at(report).substr(48, 5), ":0401");
  EXPECT_EQ(row_of(rows, prompt), report + 2);
  EXPECT_EQ(machine.get("RUNLATCH.LOG"), std::string(today) + " X\r\n");
}

}  // namespace
}  // namespace runlatch_freedos_test
