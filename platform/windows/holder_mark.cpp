#include "platform/windows/holder_mark.h"

namespace runlatch {

std::uint64_t holder_mark(std::uint32_t process_id, std::uint16_t turn) {
  return std::uint64_t{process_id} << 16 | turn;
}

std::uint64_t read_holder(MarkProbe& probe, std::uint64_t last_holder) {
  if (last_holder != 0) {
    std::uint64_t mark = last_holder & (mark_area_size - 1);
    if (probe.marked(mark, 1)) return last_holder;
  }
  if (!probe.marked(0, mark_area_size)) return 0;
  // The lower half of what is left, where the mark lies if it is marked,
  // else the upper one.
  std::uint64_t first = 0;
  std::uint64_t count = mark_area_size;
  bool confirmed = false;
  while (count > 1) {
    count /= 2;
    confirmed = probe.marked(first, count);
    if (!confirmed) first += count;
  }
  // A holder that went away in between leaves nothing at the end.
  if (!confirmed && !probe.marked(first, 1)) return 0;
  return holder_of(first);
}

}  // namespace runlatch
