// The usage screen as the program's users see it, written out here on its
// own so that the tests do not take it from the program.
#pragma once

#include <iterator>
#include <string>

namespace runlatch_test {

// The twelve lines, each ended by CR LF, with the rule drawn by 50 times
// `rule_character`: the byte 0xCD when redirected, its UTF-8 form on a
// terminal.
inline std::string usage_screen(const std::string& rule_character = "\xCD") {
  const char* const lines[] = {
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
  std::string text;
  for (std::size_t i = 0; i < std::size(lines); ++i) {
    if (i == 1) {
      for (int n = 0; n < 50; ++n) text += rule_character;
    } else {
      text += lines[i];
    }
    text += "\r\n";
  }
  return text;
}

}  // namespace runlatch_test
