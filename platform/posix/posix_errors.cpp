#include "platform/posix/posix_errors.h"

#include <cerrno>

namespace runlatch {
namespace {

struct ErrnoRow {
  int error;
  Failure failure;
};

// ENOENT is told apart from a missing folder by the caller, which knows
// the path; here it is a missing file.
// clang-format off
constexpr ErrnoRow errno_failures[] = {
    {ENOENT, Failure::file_not_found},
    {ENOTDIR, Failure::path_not_found},
    {ENAMETOOLONG, Failure::path_not_found},
    {ELOOP, Failure::path_not_found},
    {EACCES, Failure::access_denied},
    {EPERM, Failure::access_denied},
    {EISDIR, Failure::access_denied},
    {ETXTBSY, Failure::sharing_violation},
    {EWOULDBLOCK, Failure::lock_violation},
    {EMFILE, Failure::no_free_handle},
    {ENFILE, Failure::no_free_handle},
    {ENOSPC, Failure::folder_full},
    {EDQUOT, Failure::folder_full},
    {ENOMEM, Failure::not_enough_memory},
    {EROFS, Failure::write_protected},
    {ENXIO, Failure::unknown_unit},
    {ENODEV, Failure::unknown_unit},
    {ENOMEDIUM, Failure::drive_not_ready},
    {EMEDIUMTYPE, Failure::unknown_media},
    {EIO, Failure::device_error},
};
// clang-format on

}  // namespace

Failure failure_from_errno(int error) {
  for (const ErrnoRow& row : errno_failures) {
    if (row.error == error) return row.failure;
  }
  return Failure::other;
}

LaunchOutcome launch_outcome_from_errno(int error) {
  if (error == ENOMEM || error == EAGAIN) return LaunchOutcome::not_enough_memory;
  return LaunchOutcome::cannot_start;
}

}  // namespace runlatch
