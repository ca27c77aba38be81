#include "platform/posix/local_date.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

namespace runlatch {

CalendarDate LocalDateCache::at(std::time_t second) {
  if (known_ && second == second_) return date_;
  if (zone_file_state_ == ZoneFile::unread) {
    // The program never changes TZ: what it is at the first conversion it
    // stays. Set but empty, the C library takes UTC; set at all, its rules.
    zone_file_state_ =
        std::getenv("TZ") == nullptr && read_zone_file() ? ZoneFile::read : ZoneFile::unusable;
  }
  std::optional<CalendarDate> date;
  if (zone_file_state_ == ZoneFile::read) {
    date = local_date_in_zone_file(zone_bytes_, zone_size_, second);
  }
  if (date) {
    known_ = true;
    date_ = *date;
  } else {
    date_ = converted_by_the_c_library(second);
  }
  second_ = second;
  return date_;
}

CalendarDate LocalDateCache::converted_by_the_c_library(std::time_t second) {
  if (!zone_rules_set_) {
    // localtime_r need not read TZ itself.
    ::tzset();
    zone_rules_set_ = true;
  }
  struct tm local {};
  known_ = localtime_r(&second, &local) != nullptr;
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// The whole file, to its end, or false: missing, unreadable, a folder, or
// larger than the buffer (a device that never ends is).
bool LocalDateCache::read_zone_file() {
  const int fd = ::open(zone_file_, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t size = 0;
  bool whole = false;
  while (size < sizeof zone_bytes_) {
    const ssize_t got = ::read(fd, zone_bytes_ + size, sizeof zone_bytes_ - size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      whole = got == 0;
      break;
    }
    size += static_cast<std::size_t>(got);
  }
  ::close(fd);
  zone_size_ = size;
  return whole;
}

}  // namespace runlatch
