// The usage screen as the program's users see it, written out here on its
// own so that the tests do not take it from the program.
#pragma once

#include <iterator>
#include <string>

namespace runlatch_test {

// The twelve lines; the second, the rule, is left empty here.
inline constexpr const char* usage_lines[] = {
    "RUNLATCH.EXE   1.1",
    "",  // the rule
    "Checks for date(%1) and runs %2 once for the day",
    "specified or optionally, daily",
    "",
    "Syntax:",
    "RUNLATCH MM-DD-YYYY [path]COMMAND [parameters]",
    "",
    "Date must be in above format (Leading 0's required)",
    "00-00-0000 will run daily",
    "",
    "Delete C:\\RUNLATCH.LOG to force 2nd run",
};
inline constexpr int usage_rule_line = 1;
inline constexpr int usage_rule_length = 50;

// The twelve lines, each ended by CR LF, with the rule drawn by 50 times
// `rule_character`: the byte 0xCD when redirected, its UTF-8 form on a
// terminal.
inline std::string usage_screen(const std::string& rule_character = "\xCD") {
  std::string text;
  for (std::size_t i = 0; i < std::size(usage_lines); ++i) {
    if (i == usage_rule_line) {
      for (int n = 0; n < usage_rule_length; ++n) text += rule_character;
    } else {
      text += usage_lines[i];
    }
    text += "\r\n";
  }
  return text;
}

}  // namespace runlatch_test
