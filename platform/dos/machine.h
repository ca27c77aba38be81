// The interrupt vectors that the program takes over while its own steps
// run, and the critical errors that its handler turns into failures.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/platform.h"

namespace runlatch::dos {

class Vectors {
 public:
  // Start-up: the vectors of divide error, overflow and critical error are
  // read (35h) and kept as the saved handlers; then the program's own are
  // put in, all three with interrupts disabled. `extended_errors`: DOS 3.0
  // or later, whose critical-error handler may ask for the extended error.
  void install(bool extended_errors);
  // Before a command: the saved handlers back, the program's own out.
  void hand_back();
  // After it: the divide-error handler first, then the other two; the
  // vectors found there become the saved handlers.
  void take_divide_error();
  void take_overflow_and_critical_error();
  // The end: the saved handlers back where the program's own are in.
  void restore();

 private:
  std::array<std::uint32_t, 3> saved_{};
  std::array<std::uint32_t, 3> own_{};
  std::uint32_t own_in_ = 0;  // a bit for each vector that holds the program's own
};

// The critical error that the handler met in the DOS call that just failed,
// as a failure; false when the call failed by itself.
bool take_critical_error(Failure& failure);

}  // namespace runlatch::dos
