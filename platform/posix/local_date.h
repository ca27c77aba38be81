// Today's local date, converted from the clock once per second at most.
#pragma once

#include <ctime>

#include "runtime/platform.h"

namespace runlatch {

// The run log's scan asks for today's date at every line. The date is a
// function of the clock's whole second, so the conversion to local time
// (and its zone rules) is needed only when that second has moved on; any
// other second, earlier or later, converts again.
class LocalDateCache {
 public:
  CalendarDate at(std::time_t second);

 private:
  CalendarDate date_{};
  std::time_t second_ = 0;
  bool known_ = false;
};

}  // namespace runlatch
