#include "launcher/file_errors.h"

namespace runlatch {
namespace {

struct FileErrorRow {
  Failure failure;
  std::uint8_t open_for_append;
  std::uint8_t open_for_input;
  std::uint8_t create;
  std::uint8_t read_write;
};

// A failure met when a file is opened, created, read or written, and the
// run-time error it raises. A missing file is no failure when opening for
// append: the file is created instead, so that column is never consulted.
// The critical device errors raise the same number wherever they occur.
constexpr FileErrorRow file_errors[] = {
    //                              append input create read/write
    {Failure::path_not_found,        76,    76,   76,    75},
    {Failure::file_not_found,        75,    53,   75,    75},
    {Failure::sharing_violation,     70,    70,   70,    70},
    {Failure::lock_violation,        70,    70,   70,    70},
    {Failure::access_denied,         75,    75,   75,    75},
    {Failure::folder_full,           75,    53,   67,    75},
    {Failure::no_free_handle,        75,    53,   75,    75},
    {Failure::not_enough_memory,      7,     7,    7,    75},
    {Failure::write_protected,       70,    70,   70,    70},
    {Failure::unknown_unit,          68,    68,   68,    68},
    {Failure::write_fault,           25,    25,   25,    25},
    {Failure::drive_not_ready,       71,    71,   71,    71},
    {Failure::unknown_media,         72,    72,   72,    72},
    {Failure::device_error,          57,    57,   57,    57},
    {Failure::other,                 75,    53,   75,    75},
};

}  // namespace

std::uint8_t file_error_number(Failure failure, FileOperation operation) {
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
  return operation == FileOperation::open_for_input ? 53 : 75;
}

}  // namespace runlatch
