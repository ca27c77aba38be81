#pragma once

#include <cstdint>

#include "runtime/platform.h"

namespace runlatch {

// The failure kind of a GetLastError value met by a file operation.
Failure failure_from_windows_error(std::uint32_t error);

// The failure kind of a failed flush of a file to the disk: that of a
// failed write, but none where the file system has nothing it could flush.
Failure commit_failure_from_windows_error(std::uint32_t error);

// The failure kind of a failed start of the interpreter.
LaunchOutcome launch_outcome_from_windows_error(std::uint32_t error);

}  // namespace runlatch
