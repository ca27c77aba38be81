// The local date read from a compiled time zone file (TZif, versions 2 to
// 4) without the C library's time zone machinery, only where the file's own
// data make the answer certain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "runtime/platform.h"

namespace runlatch {

// Larger than any zone file of the time zone database, fat or slim, with
// room; a larger file gets no answer.
constexpr std::size_t zone_file_capacity = 16384;

// The local calendar date of the second (since 1970, UTC) by the zone file's
// bytes, or nothing wherever the file does not settle it with certainty: a
// file that is damaged, truncated, of version 1 only, or that counts leap
// seconds; a second before the first transition when time type 0 is a
// summer time; a second from the last transition on when the footer's rule
// has a summer time, is absent, or is not read with certainty; a second
// too far from now for the date's year. No system call: the caller reads
// the file.
std::optional<CalendarDate> local_date_in_zone_file(const unsigned char* bytes, std::size_t size,
                                                    std::int64_t second);

}  // namespace runlatch
