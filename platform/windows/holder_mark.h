// The lock holder's mark. Windows has no call that names the holder of a
// lock, so the holder locks one byte more, in an area of its own far beyond
// any data, at an offset that is its mark: the whole process id and a value
// of its turn, so that holders in a row are told apart however their ids
// fall, a later process given the same id included. A copy waiting for the
// lock finds that byte by halving the area, with a lock of its own on each
// half tried, given back at once: one try for each bit of the mark.
#pragma once

#include <cstdint>

namespace runlatch {

// The area: 2^48 bytes from 2^62, apart from the byte of the lock itself.
inline constexpr std::uint64_t mark_area_start = 0x4000000000000000;
inline constexpr int mark_bits = 48;
inline constexpr std::uint64_t mark_area_size = std::uint64_t{1} << mark_bits;

// The mark of a holder: its process id, and the value of its turn.
std::uint64_t holder_mark(std::uint32_t process_id, std::uint16_t turn);

// The holder as the core is told of it: never 0, which says that no mark
// could be read.
inline std::uint64_t holder_of(std::uint64_t mark) { return mark | mark_area_size; }

// Whether another handle holds a lock on any of `count` bytes of the area
// from `first` (an offset within it).
class MarkProbe {
 public:
  virtual bool marked(std::uint64_t first, std::uint64_t count) = 0;

 protected:
  ~MarkProbe() = default;
};

// The mark another holder has set, or nothing (0) where there is none or
// it changed while it was read. The mark last read is tried first, with one
// try: the same holder, still there. At most mark_bits + 3 tries.
std::uint64_t read_holder(MarkProbe& probe, std::uint64_t last_holder);

}  // namespace runlatch
