#pragma once

#include "runtime/platform.h"

namespace runlatch {

// The failure kind of an errno value met by a file operation.
Failure failure_from_errno(int error);

// The failure kind of a failed start of the interpreter.
LaunchOutcome launch_outcome_from_errno(int error);

}  // namespace runlatch
