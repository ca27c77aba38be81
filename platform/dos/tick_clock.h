// The program's clock in milliseconds, from two counters read together: the
// BIOS tick count at 0040:006C, which the timer's interrupt (IRQ 0, INT 08h)
// advances 18.2 times a second, and channel 0 of the timer chip, which
// counts down and reloads twice a tick (the BIOS's mode 3) whether or not
// its interrupt is taken.
//
// The tick count rules: it is the time wherever the interrupt runs, however
// seldom the clock is read. Where it stands still for longer than a tick and
// a half while the chip counts on (IRQ 0 masked by a program run before, or
// by the command; an INT 08h handler that never passes the tick on), the
// chip's counting beyond that advances the clock, so that a wait on it
// always ends: with the tick count stopped, a wait lasts about 80 ms more
// than asked. The chip is followed only as far as it is read more often
// than it reloads, as the waits of the core do, reading the clock again
// and again.
#pragma once

#include <cstdint>

namespace runlatch::dos {

class TickClock {
 public:
  // `ticks`: the BIOS tick count; `chip`: channel 0's count as latched, 0
  // standing for 65536.
  std::uint64_t milliseconds(std::uint32_t ticks, std::uint16_t chip) {
    std::uint32_t count = chip == 0 ? 65536u : chip;
    if (count > top_) top_ = count;  // the reload value, as far as seen
    // The chip counts down; a higher count than the last has reloaded.
    std::uint32_t counted =
        count <= last_count_ ? last_count_ - count : last_count_ + (top_ - count);
    last_count_ = count;
    if (ticks != last_ticks_) {
      // A count lower than the last one has passed midnight (the BIOS
      // flag at 0040:0070 is left for DOS, whose date takes it).
      if (ticks < last_ticks_) ++midnights_;
      last_ticks_ = ticks;
      counted_since_tick_ = 0;
    } else {
      counted_since_tick_ += counted;
      if (counted_since_tick_ > overdue) {
        stopped_counts_ += counted_since_tick_ - overdue;
        counted_since_tick_ = overdue;
      }
    }
    if (ticks >= ticks_a_day) ticks = ticks_a_day - 1;
    // A tick is 54.9 ms: 879/16 counts a pause of 500 ms as 10 whole
    // ticks. The chip's counts come by two, 65536 of them in half a tick.
    return midnights_ * ms_a_day + (ticks * 879u >> 4) + (stopped_counts_ * 879u >> 21);
  }

 private:
  // 1573040 ticks from one midnight to the next, when the count goes back
  // to 0.
  static constexpr std::uint32_t ticks_a_day = 0x1800B0;
  static constexpr std::uint64_t ms_a_day = 24ull * 60 * 60 * 1000;
  // A tick and a half of the chip's counts: with the interrupt running, the
  // tick count moves before the chip has counted that far.
  static constexpr std::uint32_t overdue = 3 * 65536u;

  std::uint32_t last_ticks_ = 0;
  std::uint32_t midnights_ = 0;
  std::uint32_t last_count_ = 0;
  std::uint32_t top_ = 0;
  std::uint32_t counted_since_tick_ = 0;
  std::uint64_t stopped_counts_ = 0;  // counted while the tick count stood still
};

}  // namespace runlatch::dos
