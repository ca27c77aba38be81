#include "launcher/file_errors.h"

namespace runlatch {
namespace {

struct FileErrorRow {
  Failure failure;
  RunTimeError open_for_append;
  RunTimeError open_for_input;
  RunTimeError create;
  RunTimeError read_write;
};

// Short names, so that the table reads as rows of numbers do.
constexpr RunTimeError e7 = RunTimeError::out_of_memory;
constexpr RunTimeError e25 = RunTimeError::device_fault;
constexpr RunTimeError e53 = RunTimeError::file_not_found;
constexpr RunTimeError e57 = RunTimeError::device_io_error;
constexpr RunTimeError e67 = RunTimeError::too_many_files;
constexpr RunTimeError e68 = RunTimeError::device_unavailable;
constexpr RunTimeError e70 = RunTimeError::permission_denied;
constexpr RunTimeError e71 = RunTimeError::disk_not_ready;
constexpr RunTimeError e72 = RunTimeError::disk_media_error;
constexpr RunTimeError e75 = RunTimeError::path_file_access_error;
constexpr RunTimeError e76 = RunTimeError::path_not_found;

// A failure met when a file is opened, created, read or written, and the
// run-time error it raises. A missing file is no failure when opening for
// append: the file is created instead, so that column is never consulted.
// The critical device errors raise the same number wherever they occur.
// clang-format off
constexpr FileErrorRow file_errors[] = {
    //                               append input create read/write
    {Failure::path_not_found,        e76,    e76,   e76,    e75},
    {Failure::file_not_found,        e75,    e53,   e75,    e75},
    {Failure::sharing_violation,     e70,    e70,   e70,    e70},
    {Failure::lock_violation,        e70,    e70,   e70,    e70},
    {Failure::access_denied,         e75,    e75,   e75,    e75},
    {Failure::folder_full,           e75,    e53,   e67,    e75},
    {Failure::no_free_handle,        e75,    e53,   e75,    e75},
    {Failure::not_enough_memory,      e7,     e7,    e7,    e75},
    {Failure::write_protected,       e70,    e70,   e70,    e70},
    {Failure::unknown_unit,          e68,    e68,   e68,    e68},
    {Failure::write_fault,           e25,    e25,   e25,    e25},
    {Failure::drive_not_ready,       e71,    e71,   e71,    e71},
    {Failure::unknown_media,         e72,    e72,   e72,    e72},
    {Failure::device_error,          e57,    e57,   e57,    e57},
    {Failure::other,                 e75,    e53,   e75,    e75},
};
// clang-format on

}  // namespace

RunTimeError file_error_number(Failure failure, FileOperation operation) {
  for (const FileErrorRow& row : file_errors) {
    if (row.failure != failure) continue;
    switch (operation) {
      case FileOperation::open_for_append:
        return row.open_for_append;
      case FileOperation::open_for_input:
        return row.open_for_input;
      case FileOperation::create:
        return row.create;
      case FileOperation::read_write:
        return row.read_write;
    }
  }
  return operation == FileOperation::open_for_input ? e53 : e75;
}

}  // namespace runlatch
