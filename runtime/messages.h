#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/platform.h"

namespace runlatch {

// The run-time error numbers the program raises, each with its message in
// the messages table. Any other number from 1 to 255 may be raised too and
// is reported as "Unprintable error".
enum class RunTimeError : std::uint8_t {
  illegal_function_call = 5,
  out_of_memory = 7,
  out_of_string_space = 14,
  device_fault = 25,
  file_not_found = 53,
  device_io_error = 57,
  disk_full = 61,
  input_past_end_of_file = 62,
  too_many_files = 67,
  device_unavailable = 68,
  permission_denied = 70,
  disk_not_ready = 71,
  disk_media_error = 72,
  path_file_access_error = 75,
  path_not_found = 76,
};

// The message text of a run-time error number; "Unprintable error" for a
// number without one.
std::string_view run_time_error_message(RunTimeError number);

std::string_view fatal_message_text(FatalMessage message);

// No text of either table is longer, so that a report is built in a buffer
// of fixed size and never needs memory.
constexpr std::size_t longest_message_length = 26;

}  // namespace runlatch
