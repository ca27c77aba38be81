// The launcher's decision logic: the command tail and its columns, the
// usage screen, the date gate and the run gate, the record and the launch.
#pragma once

#include <string_view>

#include "launcher/fields.h"
#include "runtime/platform.h"
#include "runtime/run_time.h"

namespace runlatch {

inline constexpr std::string_view daily_marker = "00-00-0000";

void clear_screen(RunTime& run_time);
void write_line(RunTime& run_time, std::string_view text);

[[noreturn]] void run_main_program(RunTime& run_time);

// The program on the host's machine: the run time built over it and
// started, then the main program. `with_run_time`, when given, sees the
// run time before it starts (a host whose own handlers report through it
// keeps it). Every host's entry point is this call.
[[noreturn]] void run_program(Platform& platform, void (*with_run_time)(RunTime&) = nullptr);

}  // namespace runlatch
