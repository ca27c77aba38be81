// The DOS host's clock (platform/dos/tick_clock.h) over a simulated timer:
// the chip counting in mode 3 at 1.193182 MHz, the BIOS tick count moved by
// its interrupt or standing still, and the clock read as a wait reads it,
// again and again, at uneven spacing.
#include "platform/dos/tick_clock.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr std::uint64_t chip_hz = 1193182;

struct Timer {
  std::uint32_t reload = 65536;       // channel 0's reload value
  std::uint64_t ticks_per_irq = 1;    // the BIOS tick moves at every this many interrupts
  std::uint64_t masked_from = ~0ull;  // the chip clock from which IRQ 0 is masked
  std::uint32_t ticks_at_start = 0;

  // Mode 3: the count runs down by two from the reload value to 0 twice a
  // period; the interrupt comes once a period.
  std::uint16_t chip(std::uint64_t clock) const {
    std::uint64_t half = reload / 2;
    std::uint32_t count = reload - static_cast<std::uint32_t>(2 * (clock % half));
    return static_cast<std::uint16_t>(count);  // 65536 reads as 0
  }
  std::uint32_t ticks(std::uint64_t clock) const {
    std::uint64_t counted = clock < masked_from ? clock : masked_from;
    return static_cast<std::uint32_t>(ticks_at_start + counted / reload / ticks_per_irq);
  }
};

// The spacing of the reads: uneven, and always well within half a period
// of the BIOS's rate.
std::uint64_t next_gap(std::uint32_t& seed) {
  seed = seed * 1103515245u + 12345u;
  return 1 + (seed >> 16) % 3000;
}

// How long, in real milliseconds, a wait of `wanted` ms on the clock lasts,
// begun at `clock`.
double wait_ms(const Timer& timer, std::uint64_t clock, std::uint64_t wanted) {
  runlatch::dos::TickClock tick_clock;
  std::uint32_t seed = 7;
  const std::uint64_t begun = clock;
  const std::uint64_t start = tick_clock.milliseconds(timer.ticks(clock), timer.chip(clock));
  std::uint64_t last = start;
  while (last - start < wanted) {
    clock += next_gap(seed);
    std::uint64_t now = tick_clock.milliseconds(timer.ticks(clock), timer.chip(clock));
    EXPECT_GE(now, last);  // never goes back
    last = now;
    if (clock - begun > 60 * chip_hz) return 60000;  // never ended
  }
  return (clock - begun) * 1000.0 / chip_hz;
}

TEST(TickClock, WithTheInterruptRunningTheTickCountAloneIsTheTime) {
  Timer timer;
  runlatch::dos::TickClock tick_clock;
  std::uint32_t seed = 3;
  for (std::uint64_t clock = 0; clock < 20 * chip_hz; clock += next_gap(seed)) {
    std::uint32_t ticks = timer.ticks(clock);
    ASSERT_EQ(tick_clock.milliseconds(ticks, timer.chip(clock)), ticks * 879ull >> 4);
  }
}

TEST(TickClock, HalfASecondIsTenWholeTicksWhereTheInterruptRuns) {
  Timer timer;
  for (std::uint64_t offset : {0ull, 20000ull, 65535ull}) {
    double waited = wait_ms(timer, 10 * 65536 + offset, 500);
    EXPECT_GE(waited, 494.0) << offset;
    EXPECT_LE(waited, 555.0) << offset;
  }
}

TEST(TickClock, AWaitEndsWithTheInterruptMasked) {
  // Masked before the wait, and in the middle of it.
  for (std::uint64_t masked_from : {0ull, 30 * 65536ull + 1234, 33 * 65536ull}) {
    Timer timer;
    timer.masked_from = masked_from;
    double waited = wait_ms(timer, 30 * 65536, 500);
    EXPECT_GE(waited, 494.0) << masked_from;
    EXPECT_LE(waited, 600.0) << masked_from;
  }
}

TEST(TickClock, AFasterChipWhoseHandlerPassesEveryTickOnIsNotCountedTwice) {
  // 1 kHz, with the BIOS's handler called at every 55th interrupt, as a
  // program that speeds the timer up for itself does.
  Timer timer;
  timer.reload = 1192;
  timer.ticks_per_irq = 55;
  double waited = wait_ms(timer, 0, 500);
  EXPECT_GE(waited, 494.0);
  EXPECT_LE(waited, 560.0);
}

TEST(TickClock, MidnightMovesTheClockOnByADay) {
  Timer timer;
  runlatch::dos::TickClock tick_clock;
  std::uint64_t before = tick_clock.milliseconds(0x1800AF, timer.chip(0));
  std::uint64_t after = tick_clock.milliseconds(0, timer.chip(100));
  EXPECT_EQ(after - before + (0x1800AFull * 879 >> 4), 24ull * 60 * 60 * 1000);
}

}  // namespace
