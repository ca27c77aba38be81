// Today's local date, converted from the clock once per second at most.
#pragma once

#include <cstddef>
#include <ctime>

#include "platform/posix/zone_file.h"
#include "runtime/platform.h"

namespace runlatch {

// The run log's scan asks for today's date at every line. The date is a
// function of the clock's whole second, so the conversion to local time
// (and its zone rules) is needed only when that second has moved on; any
// other second, earlier or later, converts again.
//
// Without TZ the zone is /etc/localtime's, which the cache reads itself,
// once, into its own buffer (one open, the reads, one close) and converts
// where the file settles the date with certainty: the C library's set-up of
// its zone rules (stdio, allocations, more calls, a parse) was about a
// hundredth of a whole call that finds today's record. Every other case is
// the C library's.
class LocalDateCache {
 public:
  // The zone file read when TZ is unset; the tests name their own.
  explicit LocalDateCache(const char* zone_file = "/etc/localtime") : zone_file_(zone_file) {}
  CalendarDate at(std::time_t second);

 private:
  CalendarDate converted_by_the_c_library(std::time_t second);
  bool read_zone_file();

  CalendarDate date_{};
  std::time_t second_ = 0;
  bool known_ = false;
  enum class ZoneFile { unread, read, unusable } zone_file_state_ = ZoneFile::unread;
  bool zone_rules_set_ = false;
  const char* zone_file_;
  std::size_t zone_size_ = 0;
  // One byte more than the largest file taken, to see a larger one.
  unsigned char zone_bytes_[zone_file_capacity + 1];
};

}  // namespace runlatch
