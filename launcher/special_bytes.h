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

using ControlsOfChunk = ControlMask (*)(const char* block, std::size_t chunk, std::size_t end);

inline ControlMask controls(const char* block, std::size_t chunk, std::size_t end) {
#if defined(__SSE2__)
  return controls_by_vector(block, chunk, end);
#else
  return controls_by_words(block, chunk, end);
#endif
}

}  // namespace runlatch::text_bytes
