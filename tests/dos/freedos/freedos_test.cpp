// RUNLATCH.EXE on the FreeDOS kernel: what DOSBox forgives. A power cut
// during the command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "freedos_machine.h"

namespace runlatch_freedos_test {
namespace {

const std::string old_log = "01-01-2000 OLD\r\n";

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

}  // namespace
}  // namespace runlatch_freedos_test
