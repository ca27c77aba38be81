// The run log: one record line per launched command, each today's date
// string, one blank and the command field.
#pragma once

#include <string_view>

#include "launcher/text_file.h"
#include "runtime/run_time.h"

namespace runlatch {

// Creates the run log, empty, when it is missing; never changes it.
void ensure_run_log(RunTime& run_time, OpenFileTable& files);

// Takes the lock on the run log that keeps simultaneous copies of the
// program apart, from the first look at the log until its record is found
// or written; another program holding it past the wait is run-time error 70.
void lock_run_log(RunTime& run_time, OpenFileTable& files);
// Gives the lock back, before the command runs.
void unlock_run_log(OpenFileTable& files);

// Whether the run log holds a record of today for the command.
bool find_run_record(RunTime& run_time, OpenFileTable& files, std::string_view command);

// Appends today's record of the command and closes the run log.
void append_run_record(RunTime& run_time, OpenFileTable& files, std::string_view command);

// Whether a line read from the run log is a record of today for the command:
// its first ten characters are today's date and the characters from column
// 12 on, as many as the command has, are the command.
bool is_record_of_today(std::string_view line, std::string_view today, std::string_view command);
// The half of that test that needs no date: whether the characters from
// column 12 on, as many as the command has, are the command.
bool has_command_part(std::string_view line, std::string_view command);

}  // namespace runlatch
