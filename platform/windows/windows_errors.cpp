#include "platform/windows/windows_errors.h"

#include <windows.h>

namespace runlatch {
namespace {

// One code and its kind. Many codes may share a kind, but a second row for the same code would
// never be reached, since the first match wins.
struct WindowsErrorRow {
  DWORD error;
  Failure failure;
};

// A drive that does not exist comes back as a missing file or a missing
// folder, as Windows sees it. The device errors are those a removable disk,
// a network drive or a failing disk gives, now that no box asks about them.
constexpr WindowsErrorRow windows_failures[] = {
    {ERROR_FILE_NOT_FOUND, Failure::file_not_found},
    {ERROR_PATH_NOT_FOUND, Failure::path_not_found},
    {ERROR_INVALID_DRIVE, Failure::path_not_found},
    {ERROR_BAD_NETPATH, Failure::path_not_found},
    {ERROR_BAD_NET_NAME, Failure::path_not_found},
    {ERROR_INVALID_NAME, Failure::path_not_found},
    {ERROR_BAD_PATHNAME, Failure::path_not_found},
    {ERROR_FILENAME_EXCED_RANGE, Failure::path_not_found},
    {ERROR_DIRECTORY, Failure::path_not_found},
    {ERROR_ACCESS_DENIED, Failure::access_denied},
    {ERROR_FILE_EXISTS, Failure::access_denied},
    {ERROR_ALREADY_EXISTS, Failure::access_denied},
    {ERROR_TOO_MANY_OPEN_FILES, Failure::no_free_handle},
    {ERROR_SHARING_VIOLATION, Failure::sharing_violation},
    {ERROR_LOCK_VIOLATION, Failure::lock_violation},
    {ERROR_CANNOT_MAKE, Failure::folder_full},
    {ERROR_DISK_FULL, Failure::folder_full},
    {ERROR_HANDLE_DISK_FULL, Failure::folder_full},
    {ERROR_NOT_ENOUGH_MEMORY, Failure::not_enough_memory},
    {ERROR_OUTOFMEMORY, Failure::not_enough_memory},
    {ERROR_COMMITMENT_LIMIT, Failure::not_enough_memory},
    {ERROR_NO_SYSTEM_RESOURCES, Failure::not_enough_memory},
    {ERROR_WRITE_PROTECT, Failure::write_protected},
    {ERROR_BAD_UNIT, Failure::unknown_unit},
    {ERROR_DEV_NOT_EXIST, Failure::unknown_unit},
    {ERROR_NOT_READY, Failure::drive_not_ready},
    {ERROR_NO_MEDIA_IN_DRIVE, Failure::drive_not_ready},
    {ERROR_MEDIA_CHANGED, Failure::drive_not_ready},
    {ERROR_NOT_DOS_DISK, Failure::unknown_media},
    {ERROR_UNRECOGNIZED_VOLUME, Failure::unknown_media},
    {ERROR_UNRECOGNIZED_MEDIA, Failure::unknown_media},
    {ERROR_WRITE_FAULT, Failure::write_fault},
    {ERROR_CRC, Failure::device_error},
    {ERROR_SEEK, Failure::device_error},
    {ERROR_SECTOR_NOT_FOUND, Failure::device_error},
    {ERROR_READ_FAULT, Failure::device_error},
    {ERROR_GEN_FAILURE, Failure::device_error},
    {ERROR_WRONG_DISK, Failure::device_error},
    {ERROR_IO_DEVICE, Failure::device_error},
    {ERROR_FILE_INVALID, Failure::device_error},
    {ERROR_FILE_CORRUPT, Failure::device_error},
    {ERROR_DISK_CORRUPT, Failure::device_error},
    {ERROR_NETNAME_DELETED, Failure::device_error},
    {ERROR_UNEXP_NET_ERR, Failure::device_error},
};

}  // namespace

// Meant for a call already known to have failed: 0 has no row, so it gives Failure::other and not
// Failure::none.
Failure failure_from_windows_error(std::uint32_t error) {
  for (const WindowsErrorRow& row : windows_failures) {
    if (row.error == error) return row.failure;
  }
  // ERROR_HANDLE_EOF and ERROR_BROKEN_PIPE have no row and would end here; read_file takes them as
  // the end of the data before it asks.
  return Failure::other;
}

Failure commit_failure_from_windows_error(std::uint32_t error) {
  if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED) return Failure::none;
  return failure_from_windows_error(error);
}

// Goes by the kind, not the code, so a new row for not_enough_memory in the table also changes
// what a failed launch reports.
LaunchOutcome launch_outcome_from_windows_error(std::uint32_t error) {
  if (failure_from_windows_error(error) == Failure::not_enough_memory) {
    return LaunchOutcome::not_enough_memory;
  }
  // A missing interpreter and one that may not be run both come out as this, the table's finer
  // kinds being dropped.
  return LaunchOutcome::cannot_start;
}

}  // namespace runlatch
