// The bytes of a text file's input that the line rules treat apart from
// the rest (CR, LF, NUL and Ctrl-Z), and how to find them fast in a block:
// bytes of 0x20 and above are passed over many at a time, 16 with SSE2,
// else a machine word. Nothing here needs more than a C++ compiler for x86;
// the vector code is only built where SSE2 is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace runlatch::text_bytes {

constexpr char carriage_return = '\r';
constexpr char line_feed = '\n';
constexpr char nul = '\0';
constexpr char end_of_file_mark = '\x1A';  // Ctrl-Z, the end of a text

constexpr std::uint32_t special_set = (std::uint32_t{1} << carriage_return) |
                                      (std::uint32_t{1} << line_feed) | (std::uint32_t{1} << nul) |
                                      (std::uint32_t{1} << end_of_file_mark);

inline bool is_special(unsigned char byte) { return byte < 32 && (special_set >> byte & 1) != 0; }

// The first special byte from `from` on, or `end`.
inline const char* find_special(const char* from, const char* end) {
#if defined(__SSE2__)
  const __m128i below_space = _mm_set1_epi8(0x1F);
  while (end - from >= 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    unsigned controls = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, below_space), bytes)));
    while (controls != 0) {
      const char* at = from + __builtin_ctz(controls);
      if (is_special(static_cast<unsigned char>(*at))) return at;
      controls &= controls - 1;
    }
    from += 16;
  }
#endif
  using Word = std::size_t;
  constexpr Word ones = ~Word{0} / 0xFF;
  constexpr Word below_space_bytes = ones * 0x20;
  constexpr Word high_bits = ones * 0x80;
  while (from != end) {
    if (static_cast<std::size_t>(end - from) >= sizeof(Word)) {
      Word word;
      std::memcpy(&word, from, sizeof word);
      // No byte below 0x20 in the word (the test never misses one).
      if (((word - below_space_bytes) & ~word & high_bits) == 0) {
        from += sizeof(Word);
        continue;
      }
    }
    const char* stop = from + (static_cast<std::size_t>(end - from) < sizeof(Word)
                                   ? static_cast<std::size_t>(end - from)
                                   : sizeof(Word));
    for (; from != stop; ++from) {
      if (is_special(static_cast<unsigned char>(*from))) return from;
    }
  }
  return end;
}

}  // namespace runlatch::text_bytes
