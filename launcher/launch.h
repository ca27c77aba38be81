#pragma once

#include <string>
#include <string_view>

#include "runtime/run_time.h"

namespace runlatch {

// The longest command the interpreter's command tail can carry.
inline constexpr std::size_t max_command_length = 124;

// The value of the first environment entry named exactly COMSPEC, or the
// host's default when there is none.
std::string find_interpreter(Platform& platform);

// Runs the command through the command interpreter and returns when it has
// ended, whatever it did.
void launch_command(RunTime& run_time, std::string_view command);

}  // namespace runlatch
