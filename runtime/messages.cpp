#include "runtime/messages.h"

namespace runlatch {
namespace {

struct MessageRow {
  RunTimeError number;
  std::string_view text;
};

constexpr MessageRow run_time_errors[] = {
    {RunTimeError::illegal_function_call, "Illegal function call"},
    {RunTimeError::out_of_memory, "Out of memory"},
    {RunTimeError::out_of_string_space, "Out of string space"},
    {RunTimeError::device_fault, "Device fault"},
    {RunTimeError::file_not_found, "File not found"},
    {RunTimeError::device_io_error, "Device I/O error"},
    {RunTimeError::disk_full, "Disk full"},
    {RunTimeError::input_past_end_of_file, "Input past end of file"},
    {RunTimeError::too_many_files, "Too many files"},
    {RunTimeError::device_unavailable, "Device unavailable"},
    {RunTimeError::permission_denied, "Permission denied"},
    {RunTimeError::disk_not_ready, "Disk not ready"},
    {RunTimeError::disk_media_error, "Disk-media error"},
    {RunTimeError::path_file_access_error, "Path/File access error"},
    {RunTimeError::path_not_found, "Path not found"},
};

constexpr std::string_view unprintable_error = "Unprintable error";

}  // namespace

std::string_view run_time_error_message(RunTimeError number) {
  for (const MessageRow& row : run_time_errors) {
    if (row.number == number) return row.text;
  }
  return unprintable_error;
}

std::string_view fatal_message_text(FatalMessage message) {
  switch (message) {
    case FatalMessage::dos_version:
      return "Requires DOS 2.10 or later";
    case FatalMessage::memory_arena:
      return "DOS memory-arena error";
    case FatalMessage::far_heap:
      return "Far heap corrupt";
  }
  return "Far heap corrupt";
}

}  // namespace runlatch
