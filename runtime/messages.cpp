/*
 * Turns error numbers and fatal messages into fixed texts, without allocating memory. The returned
 * views point at string literals, so they stay valid for the whole run. A compile-time check holds
 * the texts to the length that callers size their report buffers by.
 */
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

// At 26 characters this text exactly fills longest_message_length; one more character stops the
// build.
constexpr std::string_view dos_version_text = "Requires DOS 2.10 or later";
constexpr std::string_view memory_arena_text = "DOS memory-arena error";
constexpr std::string_view far_heap_text = "Far heap corrupt";

constexpr bool every_text_fits() {
  for (const MessageRow& row : run_time_errors) {
    if (row.text.size() > longest_message_length) return false;
  }
  // Texts outside the table are checked only if listed here, so a new one must be added by hand.
  const std::string_view others[] = {unprintable_error, dos_version_text, memory_arena_text,
                                     far_heap_text};
  for (std::string_view text : others) {
    if (text.size() > longest_message_length) return false;
  }
  return true;
}
static_assert(every_text_fits(), "a message is longer than longest_message_length");

}  // namespace

// Searches the table in order. The enum can carry numbers it does not name: 6, for example,
// matches no row and gives "Unprintable error".
std::string_view run_time_error_message(RunTimeError number) {
  for (const MessageRow& row : run_time_errors) {
    if (row.number == number) return row.text;
  }
  return unprintable_error;
}

std::string_view fatal_message_text(FatalMessage message) {
  switch (message) {
    case FatalMessage::dos_version:
      return dos_version_text;
    case FatalMessage::memory_arena:
      return memory_arena_text;
    case FatalMessage::far_heap:
      return far_heap_text;
  }
  // Reached only by a value outside the three enumerators, so that a text is still returned.
  return far_heap_text;
}

}  // namespace runlatch
