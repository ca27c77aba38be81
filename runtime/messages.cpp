#include "runtime/messages.h"

namespace runlatch {
namespace {

struct MessageRow {
  std::uint8_t number;
  std::string_view text;
};

constexpr MessageRow run_time_errors[] = {
    {5, "Illegal function call"},
    {7, "Out of memory"},
    {14, "Out of string space"},
    {25, "Device fault"},
    {53, "File not found"},
    {57, "Device I/O error"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {75, "Path/File access error"},
    {76, "Path not found"},
};

constexpr std::string_view unprintable_error = "Unprintable error";

}  // namespace

std::string_view run_time_error_message(std::uint8_t number) {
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
