#pragma once

#include <cstdint>

#include "runtime/platform.h"

namespace runlatch {

// The failure kind of a GetLastError value met by a file operation.
Failure failure_from_windows_error(std::uint32_t error);

// The failure kind of a failed start of the interpreter.
LaunchOutcome launch_outcome_from_windows_error(std::uint32_t error);

}  // namespace runlatch
