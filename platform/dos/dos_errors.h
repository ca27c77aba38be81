// DOS error codes as the failure kinds the program's tables are written in.
#pragma once

#include <cstdint>

#include "runtime/platform.h"

namespace runlatch::dos {

// `code` is the extended error (function 59h) under DOS 3.0 and later, the
// code the failing function returned before that. `creating` tells a
// refused creation apart: before DOS 3.0, which has no extended error, any
// refused creation counts as a full folder.
Failure failure_from_dos_error(std::uint16_t code, bool extended, bool creating);

}  // namespace runlatch::dos
