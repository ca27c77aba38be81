/*
 * Converts a clock second to a local date and keeps it; after a failed conversion the next call
 * tries again.
 */
#include "platform/posix/local_date.h"

namespace runlatch {

CalendarDate LocalDateCache::at(std::time_t second) {
  if (known_ && second == second_) return date_;
  struct tm local {};
  known_ = localtime_r(&second, &local) != nullptr;
  second_ = second;
  date_ = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  return date_;
}

}  // namespace runlatch
