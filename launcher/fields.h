// The texts the launcher cuts and compares: the command tail, its columns,
// and date strings.
#pragma once

#include <string>
#include <string_view>

#include "runtime/limits.h"
#include "runtime/platform.h"

namespace runlatch {

// The command line behind the program's name: leading blanks skipped, ended
// by the first CR or NUL, and, when `capitals` is set, a-z in capitals.
std::string command_tail(std::string_view command_line, bool capitals = true);

// "MM-DD-YYYY" of the system date, read anew at every call.
std::string today_date_string(Platform& platform);
// "MM-DD-YYYY" of the date.
std::string date_string(const CalendarDate& date);

// Characters p to p+n-1 of the text (counted from 1), cut short at its end;
// empty when p lies beyond it (or is 0, before it).
std::string_view cut(std::string_view text, std::size_t p, std::size_t n);

}  // namespace runlatch
