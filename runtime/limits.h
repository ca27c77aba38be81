// The program's limits and the names it looks for, each named once here and
// held to by the core and by every host.
#pragma once

#include <cstddef>
#include <string_view>

namespace runlatch {

// The columns of the command tail, and of a record line: the date in
// columns 1-10, column 11 between, the command from column 12 on.
inline constexpr std::size_t date_columns = 10;
inline constexpr std::size_t command_column = 12;

// The longest command the interpreter's command tail can carry.
inline constexpr std::size_t max_command_length = 124;

// The longest record line of a command that is launched: the date, the
// blank and a command of the longest length.
inline constexpr std::size_t longest_record_line = command_column - 1 + max_command_length;

// The most characters one line read from a text file holds.
inline constexpr std::size_t max_line_length = 32767;

// The run log's name, in the folder the host gives for it.
inline constexpr std::string_view run_log_name = "RUNLATCH.LOG";

// The environment entry that names the command interpreter.
inline constexpr std::string_view interpreter_entry = "COMSPEC=";

}  // namespace runlatch
