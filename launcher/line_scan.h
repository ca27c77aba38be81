// The run log's scan: the lines of a text file tested, in order, until one
// passes, where they lie in the input block when they can be, and by
// read_line otherwise, with the same lines, reads and failures as
// at_end_of_text and read_line called in turn. Line ends are found a
// machine word of bytes at a time, and, where the text the lines sought
// must hold is known (with SSE2), the block is searched for it. TextFile
// lends the scan its input block and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "launcher/special_bytes.h"
#include "launcher/text_file.h"

namespace runlatch {
namespace line_scan {

// One bit for each byte below 0x20 among `mask_width` bytes of a block, byte i
// of the chunk at bit i: a machine word of bits, so 64 bytes at once on a
// 64-bit machine. The special bytes are among them, with the other control
// bytes, which are data.
using ControlMask = std::size_t;
constexpr std::size_t mask_width = 8 * sizeof(ControlMask);

inline unsigned lowest_bit(ControlMask mask) {
  if constexpr (sizeof(ControlMask) == sizeof(unsigned long long)) {
    return static_cast<unsigned>(__builtin_ctzll(mask));
  } else {
    return static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
}

// The control bytes of the chunk from `chunk`; the bytes at or past `end`
// count as none. Four bytes at a time: the test marks every byte below
// 0x20, and may mark a byte above one that is, which the walk then finds to
// be data.
inline ControlMask controls_by_words(const char* block, std::size_t chunk, std::size_t end) {
  const char* bytes = block + chunk;
  char tail[mask_width];
  if (end - chunk < mask_width) {
    // 0x7F is marked neither alone nor above a control byte.
    std::memset(tail, 0x7F, sizeof tail);
    std::memcpy(tail, bytes, end - chunk);
    bytes = tail;
  }
  ControlMask mask = 0;
  for (std::size_t i = 0; i < mask_width; i += 4) {
    std::uint32_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    std::uint32_t below = (word - 0x20202020u) & ~word & 0x80808080u;
    if (below == 0) continue;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The top bits of the four bytes, gathered into bits 0-3.
    ControlMask four = (((below >> 7) * 0x00204081u) >> 21) & 0xF;
#else
    ControlMask four = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      four |= static_cast<ControlMask>(static_cast<unsigned char>(bytes[i + k]) < 0x20) << k;
    }
#endif
    mask |= four << i;
  }
  return mask;
}

#if defined(__SSE2__)
// The same, exactly, 16 bytes at a time.
inline ControlMask controls_by_vector(const char* block, std::size_t chunk, std::size_t end) {
  const char* bytes = block + chunk;
  char tail[mask_width];
  if (end - chunk < mask_width) {
    std::memset(tail, 0x20, sizeof tail);
    std::memcpy(tail, bytes, end - chunk);
    bytes = tail;
  }
  const __m128i below_space = _mm_set1_epi8(0x1F);
  auto part = [&](std::size_t i) {
    __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    auto bits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(sixteen, below_space), sixteen)));
    return static_cast<ControlMask>(bits) << i;
  };
  if constexpr (mask_width == 64) {
    return part(0) | part(16) | part(32) | part(48);
  } else {
    return part(0) | part(16);
  }
}
#endif

// How the walk finds the control bytes of a chunk. The program uses
// `controls`; the tests also run the walk with the word-at-a-time marks,
// which are what a host without SSE2 uses.
using ControlsOfChunk = ControlMask (*)(const char* block, std::size_t chunk, std::size_t end);

inline ControlMask controls(const char* block, std::size_t chunk, std::size_t end) {
#if defined(__SSE2__)
  return controls_by_vector(block, chunk, end);
#else
  return controls_by_words(block, chunk, end);
#endif
}

// What every line that the quick test lets through holds: `text` from
// character `column` on (counted from 0). Where it is given, the scan
// searches the block for lines that hold it, and passes over the others
// without walking them line by line.
struct Sought {
  std::size_t column = 0;
  std::string_view text;
};

// The input block of a file open for input, from the current position:
// its bytes, how many it holds, the line storage that read_line fills, and
// the position, which the scan moves on only to the start of a line within
// the block.
struct InputAccess {
  static const char* bytes(const TextFile& file) { return file.input_; }
  static std::size_t end(const TextFile& file) { return file.buffered_; }
  static std::size_t line_capacity(const TextFile& file) { return file.line_capacity_; }
  static std::size_t& position(TextFile& file) { return file.position_; }
};

// Where the walk over the block stopped: at a line that `may_pass` let
// through (`passed`, the line and where the next one starts), or at the
// start of a line that needs read_line, or the block's end, or (`more`) at
// the first line that starts at or past the walk's limit.
struct Stop {
  std::size_t start;
  std::size_t length;
  std::size_t next;
  bool passed;
  bool more;
};

// Where the search of the block from a line start past the block's first
// byte stopped: at a line that holds `sought` and that `may_pass` let
// through (`passed`), or at a line start (`start`) from which lines must be
// walked until one starts at or past `until`. Every line before that start
// lies whole in the block, holds no special byte but its end and fits in
// the line storage, and `may_pass` would refuse it.
struct Found {
  Stop stop;
  std::size_t until;
};

// Whether the block can be searched for `sought`.
inline bool searchable([[maybe_unused]] const Sought& sought) {
#if defined(__SSE2__)
  return !sought.text.empty();
#else
  return false;  // the walk serves alone
#endif
}

// Called once a block or so, and kept out of line, so that the walk that
// tests one line after another stays small.
template <typename MayPass>
__attribute__((noinline)) Found search_block([[maybe_unused]] const TextFile& file,
                                             const std::size_t from,
                                             [[maybe_unused]] const Sought& sought,
                                             [[maybe_unused]] MayPass& may_pass) {
#if defined(__SSE2__)
  using text_bytes::carriage_return;
  using text_bytes::line_feed;
  const char* bytes_of_block = InputAccess::bytes(file);
  const std::size_t end = InputAccess::end(file);
  const std::size_t capacity = InputAccess::line_capacity(file);
  const std::size_t column = sought.column;
  // Two characters of the text are looked for at once, the first and one
  // further on (at most 15 on, so that one more load of 16 bytes serves).
  const std::size_t far = sought.text.size() - 1 < 15 ? sought.text.size() - 1 : 15;
  const __m128i first = _mm_set1_epi8(sought.text[0]);
  const __m128i further = _mm_set1_epi8(sought.text[far]);
  const __m128i below_space = _mm_set1_epi8(0x1F);
  const __m128i cr = _mm_set1_epi8(carriage_return);
  const __m128i lf = _mm_set1_epi8(line_feed);
  auto load = [](const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  std::size_t chunk = from;
  // The start of the last chunk that held a CR (or where the search began,
  // a line start): no line that starts after it is longer than the chunks
  // since.
  std::size_t line_end_seen = from;
  constexpr std::size_t width = 64;
  // Past the chunk the search stopped at, the walk takes over; near the
  // block's end, to the end.
  std::size_t until = ~std::size_t{0};
  for (;;) {
    // The 16 bytes from `far` past the chunk's last 16 must lie in the block.
    if (chunk + width + far + 1 > end) break;
    until = chunk + width;
    if (chunk + width - line_end_seen > capacity) break;
    const char* bytes = bytes_of_block + chunk;
    // Clean: every byte is 0x20 to 0x7F, or a CR, or an LF right after a
    // CR (the byte before the search's start ends the line before it).
    __m128i clean = _mm_set1_epi8(-1);
    __m128i ends = _mm_setzero_si128();
    unsigned long long candidates = 0;
    for (std::size_t i = 0; i < width; i += 16) {
      __m128i here = load(bytes + i);
      __m128i is_cr = _mm_cmpeq_epi8(here, cr);
      __m128i after_cr =
          _mm_and_si128(_mm_cmpeq_epi8(here, lf), _mm_cmpeq_epi8(load(bytes + i - 1), cr));
      clean = _mm_and_si128(
          clean, _mm_or_si128(_mm_cmpgt_epi8(here, below_space), _mm_or_si128(is_cr, after_cr)));
      ends = _mm_or_si128(ends, is_cr);
      __m128i holds = _mm_and_si128(_mm_cmpeq_epi8(here, first),
                                    _mm_cmpeq_epi8(load(bytes + i + far), further));
      candidates |= static_cast<unsigned long long>(static_cast<unsigned>(_mm_movemask_epi8(holds)))
                    << i;
    }
    if (_mm_movemask_epi8(clean) != 0xFFFF) break;
    until = ~std::size_t{0};
    if (_mm_movemask_epi8(ends) != 0) line_end_seen = chunk;
    while (candidates != 0) {
      std::size_t at = chunk + static_cast<std::size_t>(__builtin_ctzll(candidates));
      candidates &= candidates - 1;
      if (at < from + column) continue;  // in a line before the search's start
      std::size_t start = at - column;
      if (start != from) {
        char before = bytes_of_block[start - 1];
        if (before != line_feed && before != carriage_return) continue;
        if (before == carriage_return && bytes_of_block[start] == line_feed) continue;
      }
      // A line start: the line is tested as the walk would test it.
      const char* found = text_bytes::find_special(bytes_of_block + start, bytes_of_block + end);
      std::size_t line_end = static_cast<std::size_t>(found - bytes_of_block);
      if (line_end >= end - 1 || *found != carriage_return || line_end - start > capacity) {
        return {{start, 0, start, false, false}, start + 1};
      }
      std::size_t next = line_end + 1 + (bytes_of_block[line_end + 1] == line_feed ? 1 : 0);
      if (may_pass(std::string_view(bytes_of_block + start, line_end - start))) {
        return {{start, line_end - start, next, true, false}, 0};
      }
    }
    chunk += width;
  }
  // The lines that start before `chunk - column` had the place of the text
  // searched; the walk goes on from the last line start at or before it.
  if (chunk < from + column + 1) return {{from, 0, from, false, false}, until};
  std::size_t start = chunk - column - 1;
  for (; start != from; --start) {
    char before = bytes_of_block[start - 1];
    if (before == line_feed) break;
    if (before == carriage_return && bytes_of_block[start] != line_feed) break;
  }
  return {{start, 0, start, false, false}, until};
#else
  return {{from, 0, from, false, false}, ~std::size_t{0}};
#endif
}

// The walk over the block from `start`, a line start, one control byte
// after another. Only a `limited` walk stops at `limit`. It calls nothing
// but `may_pass`, so it keeps its state in registers.
template <ControlsOfChunk controls, bool limited, typename MayPass>
Stop walk_block(const TextFile& file, std::size_t start, MayPass& may_pass,
                [[maybe_unused]] std::size_t limit) {
  const char* bytes = InputAccess::bytes(file);
  const std::size_t end = InputAccess::end(file);
  const std::size_t capacity = InputAccess::line_capacity(file);
  // A line is whole when its CR and the byte after it lie in the block.
  const std::size_t last = end - 1;
  std::size_t chunk = start - start % mask_width;
  ControlMask bits = controls(bytes, chunk, end) & (~ControlMask{0} << (start - chunk));
  for (;;) {
    while (bits == 0) {
      chunk += mask_width;
      if (chunk >= last) return {start, 0, start, false, false};
      bits = controls(bytes, chunk, end);
    }
    std::size_t at = chunk + lowest_bit(bits);
    bits &= bits - 1;
    // The LF of the CR LF that ended the line before. It is passed over
    // here rather than taken out of the bits, which would make the walk
    // wait for the byte after every CR.
    if (at < start) continue;
    char byte = bytes[at];
    if (byte != text_bytes::carriage_return) {
      if (text_bytes::is_special(static_cast<unsigned char>(byte))) {
        return {start, 0, start, false, false};
      }
      continue;  // another control byte, which is data
    }
    if (at == last || at - start > capacity) return {start, 0, start, false, false};
    std::size_t next = at + 1 + (bytes[at + 1] == text_bytes::line_feed ? 1 : 0);
    if (may_pass(std::string_view(bytes + start, at - start))) {
      return {start, at - start, next, true, false};
    }
    start = next;
    if constexpr (limited) {
      if (start >= limit) return {start, 0, start, false, true};
    }
  }
}

// Tests the lines that lie whole in the input block from the current
// position, where they lie, until one passes (true) or the next line needs
// read_line (false); the position is then at that line.
template <ControlsOfChunk controls, typename MayPass, typename Test>
bool test_lines_in_block(TextFile& file, const Sought& sought, MayPass& may_pass, Test& test) {
  std::size_t& position = InputAccess::position(file);
  auto line = [&file](const Stop& stop) {
    return std::string_view(InputAccess::bytes(file) + stop.start, stop.length);
  };
  // Once a line is let through, the rest of the block is walked: where such
  // lines come close together (a log of few commands), walking them costs
  // less than starting the search again for each.
  bool searching = searchable(sought);
  while (searching) {
    // The byte before the first line is not in the block: the first line
    // is walked.
    std::size_t limit = 1;
    if (position != 0) {
      Found found = search_block(file, position, sought, may_pass);
      if (found.stop.passed) {
        position = found.stop.next;
        if (test(line(found.stop))) return true;
        searching = false;
        break;
      }
      position = found.stop.start;
      limit = found.until;
    }
    Stop stop = walk_block<controls, true>(file, position, may_pass, limit);
    if (!stop.passed) {
      position = stop.start;
      if (stop.more) continue;
      return false;
    }
    position = stop.next;
    if (test(line(stop))) return true;
    searching = false;
  }
  for (;;) {
    Stop stop = walk_block<controls, false>(file, position, may_pass, 0);
    if (!stop.passed) {
      position = stop.start;
      return false;
    }
    position = stop.next;
    if (test(line(stop))) return true;
  }
}

// find_line, with the walk's marks given.
template <ControlsOfChunk controls, typename MayPass, typename Test>
bool scan_lines(TextFile& file, const Sought& sought, MayPass& may_pass, Test& test,
                Step at_end_step, Step read_step) {
  for (;;) {
    if (file.at_end_of_text(at_end_step)) return false;
    if (test_lines_in_block<controls>(file, sought, may_pass, test)) return true;
    // The block is used up at a line's end (the next test refills it), or
    // the next line needs the careful reading.
    if (InputAccess::position(file) == InputAccess::end(file)) continue;
    if (file.at_end_of_text(at_end_step)) return false;
    std::string_view line = file.read_line(read_step);
    if (may_pass(line) && test(line)) return true;
  }
}

}  // namespace line_scan

// Tests the lines of the file from the current position on, in order,
// until `test` (called with each line as read_line would give it) accepts
// one, true, or the text ends, false. The lines, the reads and the steps at
// which a failure is raised are those of at_end_of_text (at `at_end_step`)
// and read_line (at `read_step`) called in turn. `may_pass` is a quick
// test, with no side effects, that is false only for lines that `test`
// would refuse: `test` sees only the lines it lets through. A line that
// lies whole in the input block, with the byte after its CR, and holds no
// LF, NUL or Ctrl-Z is tested where it lies; read_line reads the rest.
template <typename MayPass, typename Test>
bool find_line(TextFile& file, const line_scan::Sought& sought, MayPass&& may_pass, Test&& test,
               Step at_end_step, Step read_step) {
  return line_scan::scan_lines<line_scan::controls>(file, sought, may_pass, test, at_end_step,
                                                    read_step);
}

}  // namespace runlatch
