#include "platform/dos/dos_errors.h"

namespace runlatch::dos {
namespace {

// Two bytes a row: every code fits in one.
struct ErrorRow {
  std::uint8_t code;
  Failure failure;
};

constexpr ErrorRow dos_errors[] = {
    {0x02, Failure::file_not_found},
    {0x03, Failure::path_not_found},
    {0x04, Failure::no_free_handle},
    {0x05, Failure::access_denied},
    {0x08, Failure::not_enough_memory},
    {0x12, Failure::file_not_found},  // no more files
    // The critical device errors, as the extended error tells them.
    {0x13, Failure::write_protected},
    {0x14, Failure::unknown_unit},
    {0x15, Failure::drive_not_ready},
    {0x1A, Failure::unknown_media},
    {0x1D, Failure::write_fault},
    {0x20, Failure::sharing_violation},
    {0x21, Failure::lock_violation},
    {0x52, Failure::folder_full},
};

}  // namespace

Failure failure_from_dos_error(std::uint16_t code, bool extended, bool creating) {
  if (creating && !extended) return Failure::folder_full;
  for (const ErrorRow& row : dos_errors) {
    if (row.code == code) return row.failure;
  }
  // The rest of the device errors: CRC, seek, sector not found, read fault,
  // general failure and their kin.
  if (code >= 0x16 && code <= 0x22) return Failure::device_error;
  return Failure::other;
}

}  // namespace runlatch::dos
