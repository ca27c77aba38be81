#pragma once

#include <cstdint>

#include "runtime/messages.h"
#include "runtime/platform.h"

namespace runlatch {

// The file operation that met a failure; the same failure can mean a
// different run-time error for each.
enum class FileOperation { open_for_append, open_for_input, create, read_write };

// The run-time error number for a failure of a file operation.
RunTimeError file_error_number(Failure failure, FileOperation operation);

}  // namespace runlatch
