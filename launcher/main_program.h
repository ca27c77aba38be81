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

}  // namespace runlatch
