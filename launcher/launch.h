#pragma once

#include <string>
#include <string_view>

#include "runtime/limits.h"
#include "runtime/run_time.h"

namespace runlatch {

// Whether the command's record line (the date, a blank and the command)
// reads back from the run log as that same line: no longer than the
// longest line the reader takes, no Ctrl-Z, which ends the text there, and
// no LF last, which would make the line end's CR part of the line.
bool record_reads_back(std::string_view command, std::size_t longest_line);

// Refuses, with the launch's error and before the run log is touched, a
// command whose record would not read back: written, it would hide itself
// and every later record from the scan, and run again.
void refuse_unreadable_record(RunTime& run_time, std::string_view command);

// The value of the first environment entry named COMSPEC (in any letter
// case where the host's names match so), or the host's default when there
// is none.
std::string find_interpreter(Platform& platform);

// Runs the command through the command interpreter and returns when it has
// ended, whatever it did.
void launch_command(RunTime& run_time, std::string_view command);

}  // namespace runlatch
