// Preloaded into the programs that the real-process tests start: their
// wall clock starts at the moment PINNED_CLOCK_START names, "YYYY-MM-DD
// hh:mm:ss" in local time, and runs on from there, so that the date they
// read is the test's and not the machine's. Nothing else changes: the
// monotonic clocks, sleeps and file times are the system's, and no file or
// handle is kept. Without the variable the clock is the system's.
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

time_t offset = 0;  // the pinned clock less the system's, in seconds

int system_clock(clockid_t clock, struct timespec* now) {
  return static_cast<int>(::syscall(SYS_clock_gettime, clock, now));
}

bool is_wall_clock(clockid_t clock) {
  return clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE;
}

__attribute__((constructor)) void pin_the_clock() {
  const char* start = std::getenv("PINNED_CLOCK_START");
  if (start == nullptr) return;
  struct tm local {};
  if (std::sscanf(start, "%d-%d-%d %d:%d:%d", &local.tm_year, &local.tm_mon, &local.tm_mday,
                  &local.tm_hour, &local.tm_min, &local.tm_sec) != 6) {
    return;
  }
  local.tm_year -= 1900;
  local.tm_mon -= 1;
  local.tm_isdst = -1;
  struct timespec now {};
  if (system_clock(CLOCK_REALTIME, &now) != 0) return;
  offset = ::mktime(&local) - now.tv_sec;
}

}  // namespace

extern "C" {

time_t time(time_t* when) {
  struct timespec now {};
  system_clock(CLOCK_REALTIME, &now);
  time_t second = now.tv_sec + offset;
  if (when != nullptr) *when = second;
  return second;
}

int clock_gettime(clockid_t clock, struct timespec* now) {
  int result = system_clock(clock, now);
  if (result == 0 && is_wall_clock(clock)) now->tv_sec += offset;
  return result;
}

int gettimeofday(struct timeval* now, void*) {
  struct timespec precise {};
  int result = system_clock(CLOCK_REALTIME, &precise);
  if (result == 0) {
    now->tv_sec = precise.tv_sec + offset;
    now->tv_usec = precise.tv_nsec / 1000;
  }
  return result;
}

}  // extern "C"
