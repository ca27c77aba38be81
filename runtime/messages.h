#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace runlatch {

// The message text of a run-time error number; "Unprintable error" for a
// number without one.
std::string_view run_time_error_message(std::uint8_t number);

std::string_view fatal_message_text(FatalMessage message);

}  // namespace runlatch
