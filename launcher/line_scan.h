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
#if defined(__SSE2__) && defined(__x86_64__) && !defined(_WIN32)
#include <cpuid.h>
#include <immintrin.h>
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

// The search looks at the block 64 bytes at a time (a chunk), and for each
// byte i of a chunk asks: is it a CR without an LF at i + 1, or is the byte
// at i + 1 an LF without a CR at i, or is i a NUL or a Ctrl-Z (trouble: the
// search stops there and the walk takes over); is i a CR whose next line
// has two of the sought text's characters where the text has them, its
// first at `offset` = column + 2 bytes on and another `far` bytes further
// (a candidate); is i a CR at all. In a text of CR LF lines without NUL or
// Ctrl-Z, every line starts two bytes past a CR, so every line that can
// hold the text is a candidate.
constexpr std::size_t chunk_width = 64;

struct Pattern {
  std::size_t offset;
  char first;
  std::size_t far;  // at most 15
  char further;
};

// The bytes the marks of the chunk at `at` read: up to `at + reach(...)`.
inline std::size_t reach(const Pattern& pattern) {
  return chunk_width + pattern.offset + pattern.far;
}

struct ChunkMarks {
  std::uint64_t trouble;
  std::uint64_t candidates;
  std::uint64_t ends;  // the CRs
};

// The marks made by the instructions of one processor extension, with the
// same answers on every one: `marks`, those of the chunk at `at`;
// `next_to_look_at`, the first chunk from `chunk` on that holds trouble or
// a candidate, or before which a line since the last chunk with a CR
// (`last_end`, kept up to date) could have grown past `capacity`, else the
// first chunk past `last_chunk`.
struct SearchKernel {
  const char* name;
  ChunkMarks (*marks)(const char* at, const Pattern& pattern);
  std::size_t (*next_to_look_at)(const char* block, std::size_t chunk, std::size_t last_chunk,
                                 const Pattern& pattern, std::size_t& last_end,
                                 std::size_t capacity);
};

#if defined(__SSE2__)
inline __m128i load_16(const char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

inline std::uint64_t bits_16(__m128i marked, std::size_t at) {
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(marked))) << at;
}

inline ChunkMarks marks_sse2(const char* at, const Pattern& pattern) {
  ChunkMarks marks{0, 0, 0};
  const char* line_at = at + pattern.offset;
  for (std::size_t i = 0; i < chunk_width; i += 16) {
    __m128i here = load_16(at + i);
    __m128i cr = _mm_cmpeq_epi8(here, _mm_set1_epi8(text_bytes::carriage_return));
    __m128i lf = _mm_cmpeq_epi8(load_16(at + i + 1), _mm_set1_epi8(text_bytes::line_feed));
    __m128i ends_text =
        _mm_or_si128(_mm_cmpeq_epi8(here, _mm_setzero_si128()),
                     _mm_cmpeq_epi8(here, _mm_set1_epi8(text_bytes::end_of_file_mark)));
    __m128i holds = _mm_and_si128(
        _mm_cmpeq_epi8(load_16(line_at + i), _mm_set1_epi8(pattern.first)),
        _mm_cmpeq_epi8(load_16(line_at + i + pattern.far), _mm_set1_epi8(pattern.further)));
    marks.trouble |= bits_16(_mm_or_si128(_mm_xor_si128(cr, lf), ends_text), i);
    marks.candidates |= bits_16(_mm_and_si128(cr, holds), i);
    marks.ends |= bits_16(cr, i);
  }
  return marks;
}

inline std::size_t next_to_look_at_sse2(const char* block, std::size_t chunk,
                                        std::size_t last_chunk, const Pattern& pattern,
                                        std::size_t& last_end, std::size_t capacity) {
  const __m128i carriage_return = _mm_set1_epi8(text_bytes::carriage_return);
  const __m128i line_feed = _mm_set1_epi8(text_bytes::line_feed);
  const __m128i end_of_file_mark = _mm_set1_epi8(text_bytes::end_of_file_mark);
  const __m128i nul = _mm_setzero_si128();
  const __m128i first = _mm_set1_epi8(pattern.first);
  const __m128i further = _mm_set1_epi8(pattern.further);
  const std::size_t offset = pattern.offset;
  const std::size_t far = offset + pattern.far;
  for (; chunk <= last_chunk; chunk += chunk_width) {
    if (chunk + chunk_width - last_end > capacity) return chunk;
    const char* at = block + chunk;
    __m128i marked = _mm_setzero_si128();
    __m128i ends = _mm_setzero_si128();
    for (std::size_t i = 0; i < chunk_width; i += 16) {
      __m128i here = load_16(at + i);
      __m128i cr = _mm_cmpeq_epi8(here, carriage_return);
      __m128i lf = _mm_cmpeq_epi8(load_16(at + i + 1), line_feed);
      __m128i ends_text =
          _mm_or_si128(_mm_cmpeq_epi8(here, nul), _mm_cmpeq_epi8(here, end_of_file_mark));
      __m128i holds = _mm_and_si128(_mm_cmpeq_epi8(load_16(at + i + offset), first),
                                    _mm_cmpeq_epi8(load_16(at + i + far), further));
      marked = _mm_or_si128(marked, _mm_or_si128(_mm_xor_si128(cr, lf), ends_text));
      marked = _mm_or_si128(marked, _mm_and_si128(cr, holds));
      ends = _mm_or_si128(ends, cr);
    }
    if (_mm_movemask_epi8(marked) != 0) return chunk;
    if (_mm_movemask_epi8(ends) != 0) last_end = chunk;
  }
  return chunk;
}

constexpr SearchKernel sse2_kernel{"SSE2", marks_sse2, next_to_look_at_sse2};
#endif

// Wider instructions, chosen at run time where the processor has them: on
// x86-64 only (the DOS and other 32-bit builds hold none of this), and not
// on Windows, where the compilers keep no 32-byte alignment of the stack.
#if defined(__SSE2__) && defined(__x86_64__) && !defined(_WIN32)
#define RUNLATCH_WIDE_SEARCH 1

__attribute__((target("avx2"))) inline __m256i load_32(const char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

__attribute__((target("avx2"))) inline std::uint64_t bits_32(__m256i marked, std::size_t at) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(marked))) << at;
}

__attribute__((target("avx2"))) inline ChunkMarks marks_avx2(const char* at,
                                                             const Pattern& pattern) {
  ChunkMarks marks{0, 0, 0};
  const char* line_at = at + pattern.offset;
  for (std::size_t i = 0; i < chunk_width; i += 32) {
    __m256i here = load_32(at + i);
    __m256i cr = _mm256_cmpeq_epi8(here, _mm256_set1_epi8(text_bytes::carriage_return));
    __m256i lf = _mm256_cmpeq_epi8(load_32(at + i + 1), _mm256_set1_epi8(text_bytes::line_feed));
    __m256i ends_text =
        _mm256_or_si256(_mm256_cmpeq_epi8(here, _mm256_setzero_si256()),
                        _mm256_cmpeq_epi8(here, _mm256_set1_epi8(text_bytes::end_of_file_mark)));
    __m256i holds = _mm256_and_si256(
        _mm256_cmpeq_epi8(load_32(line_at + i), _mm256_set1_epi8(pattern.first)),
        _mm256_cmpeq_epi8(load_32(line_at + i + pattern.far), _mm256_set1_epi8(pattern.further)));
    marks.trouble |= bits_32(_mm256_or_si256(_mm256_xor_si256(cr, lf), ends_text), i);
    marks.candidates |= bits_32(_mm256_and_si256(cr, holds), i);
    marks.ends |= bits_32(cr, i);
  }
  return marks;
}

__attribute__((target("avx2"))) inline std::size_t next_to_look_at_avx2(
    const char* block, std::size_t chunk, std::size_t last_chunk, const Pattern& pattern,
    std::size_t& last_end, std::size_t capacity) {
  const __m256i carriage_return = _mm256_set1_epi8(text_bytes::carriage_return);
  const __m256i line_feed = _mm256_set1_epi8(text_bytes::line_feed);
  const __m256i end_of_file_mark = _mm256_set1_epi8(text_bytes::end_of_file_mark);
  const __m256i nul = _mm256_setzero_si256();
  const __m256i first = _mm256_set1_epi8(pattern.first);
  const __m256i further = _mm256_set1_epi8(pattern.further);
  const std::size_t offset = pattern.offset;
  const std::size_t far = offset + pattern.far;
  for (; chunk <= last_chunk; chunk += chunk_width) {
    if (chunk + chunk_width - last_end > capacity) return chunk;
    const char* at = block + chunk;
    __m256i marked = _mm256_setzero_si256();
    __m256i ends = _mm256_setzero_si256();
    for (std::size_t i = 0; i < chunk_width; i += 32) {
      __m256i here = load_32(at + i);
      __m256i cr = _mm256_cmpeq_epi8(here, carriage_return);
      __m256i lf = _mm256_cmpeq_epi8(load_32(at + i + 1), line_feed);
      __m256i ends_text =
          _mm256_or_si256(_mm256_cmpeq_epi8(here, nul), _mm256_cmpeq_epi8(here, end_of_file_mark));
      __m256i holds = _mm256_and_si256(_mm256_cmpeq_epi8(load_32(at + i + offset), first),
                                       _mm256_cmpeq_epi8(load_32(at + i + far), further));
      marked = _mm256_or_si256(marked, _mm256_or_si256(_mm256_xor_si256(cr, lf), ends_text));
      marked = _mm256_or_si256(marked, _mm256_and_si256(cr, holds));
      ends = _mm256_or_si256(ends, cr);
    }
    if (!_mm256_testz_si256(marked, marked)) return chunk;
    if (!_mm256_testz_si256(ends, ends)) last_end = chunk;
  }
  return chunk;
}

__attribute__((target("avx512f,avx512bw"))) inline ChunkMarks marks_avx512(const char* at,
                                                                           const Pattern& pattern) {
  __m512i here = _mm512_loadu_si512(at);
  std::uint64_t cr = _mm512_cmpeq_epi8_mask(here, _mm512_set1_epi8(text_bytes::carriage_return));
  std::uint64_t lf =
      _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(at + 1), _mm512_set1_epi8(text_bytes::line_feed));
  std::uint64_t ends_text =
      _mm512_cmpeq_epi8_mask(here, _mm512_setzero_si512()) |
      _mm512_cmpeq_epi8_mask(here, _mm512_set1_epi8(text_bytes::end_of_file_mark));
  std::uint64_t holds = _mm512_mask_cmpeq_epi8_mask(cr, _mm512_loadu_si512(at + pattern.offset),
                                                    _mm512_set1_epi8(pattern.first));
  holds = _mm512_mask_cmpeq_epi8_mask(holds, _mm512_loadu_si512(at + pattern.offset + pattern.far),
                                      _mm512_set1_epi8(pattern.further));
  return {(cr ^ lf) | ends_text, holds, cr};
}

struct Avx512Marks {
  __m512i carriage_return, line_feed, end_of_file_mark, first, further;
  std::size_t offset, far;
};

// Whether the chunk at `at` holds trouble or a candidate; its CRs.
__attribute__((target("avx512f,avx512bw"))) inline bool marked_avx512(const char* at, __mmask64& cr,
                                                                      const Avx512Marks& marks) {
  __m512i here = _mm512_loadu_si512(at);
  cr = _mm512_cmpeq_epi8_mask(here, marks.carriage_return);
  __mmask64 lf = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(at + 1), marks.line_feed);
  __mmask64 nul = _mm512_testn_epi8_mask(here, here);
  __mmask64 end_mark = _mm512_cmpeq_epi8_mask(here, marks.end_of_file_mark);
  __mmask64 holds =
      _mm512_mask_cmpeq_epi8_mask(cr, _mm512_loadu_si512(at + marks.offset), marks.first);
  holds = _mm512_mask_cmpeq_epi8_mask(holds, _mm512_loadu_si512(at + marks.far), marks.further);
  return ((cr ^ lf) | nul | end_mark | holds) != 0;
}

__attribute__((target("avx512f,avx512bw"))) inline std::size_t next_to_look_at_avx512(
    const char* block, std::size_t chunk, std::size_t last_chunk, const Pattern& pattern,
    std::size_t& last_end, std::size_t capacity) {
  const Avx512Marks marks{_mm512_set1_epi8(text_bytes::carriage_return),
                          _mm512_set1_epi8(text_bytes::line_feed),
                          _mm512_set1_epi8(text_bytes::end_of_file_mark),
                          _mm512_set1_epi8(pattern.first),
                          _mm512_set1_epi8(pattern.further),
                          pattern.offset,
                          pattern.offset + pattern.far};
  // Two chunks a turn while both lie in the block and no line can have
  // grown past the storage by the second one's end.
  while (chunk + chunk_width <= last_chunk && chunk + 2 * chunk_width - last_end <= capacity) {
    __mmask64 cr = 0, cr_next = 0;
    bool first_marked = marked_avx512(block + chunk, cr, marks);
    bool next_marked = marked_avx512(block + chunk + chunk_width, cr_next, marks);
    if (first_marked | next_marked) {
      if (first_marked) return chunk;
      if (cr != 0) last_end = chunk;
      return chunk + chunk_width;
    }
    if (cr_next != 0) {
      last_end = chunk + chunk_width;
    } else if (cr != 0) {
      last_end = chunk;
    }
    chunk += 2 * chunk_width;
  }
  for (; chunk <= last_chunk; chunk += chunk_width) {
    if (chunk + chunk_width - last_end > capacity) return chunk;
    __mmask64 cr = 0;
    if (marked_avx512(block + chunk, cr, marks)) return chunk;
    if (cr != 0) last_end = chunk;
  }
  return chunk;
}

constexpr SearchKernel avx2_kernel{"AVX2", marks_avx2, next_to_look_at_avx2};
constexpr SearchKernel avx512_kernel{"AVX-512", marks_avx512, next_to_look_at_avx512};
#endif

// The kernels this processor runs, the widest first; none where the build
// has no vector instructions (the walk then serves alone). Asking the
// processor takes two CPUID instructions, each of which a virtual machine
// may take microseconds to answer.
struct SearchKernels {
  const SearchKernel* kernel[3];
  std::size_t count;
};

inline SearchKernels usable_kernels() {
  SearchKernels usable{{nullptr, nullptr, nullptr}, 0};
#if defined(RUNLATCH_WIDE_SEARCH)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  __cpuid(1, eax, ebx, ecx, edx);
  // The system keeps the wider registers when it switches tasks: XCR0
  // holds the 256-bit state (bits 1 and 2), and the 512-bit one (5 to 7).
  // A processor that has XSAVE answers CPUID leaf 13, so leaf 7 too.
  if ((ecx & bit_OSXSAVE) != 0 && (ecx & bit_AVX) != 0) {
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 0x6) == 0x6) {
      __cpuid_count(7, 0, eax, ebx, ecx, edx);
      if ((low & 0xE6) == 0xE6 && (ebx & bit_AVX512F) != 0 && (ebx & bit_AVX512BW) != 0) {
        usable.kernel[usable.count++] = &avx512_kernel;
      }
      if ((ebx & bit_AVX2) != 0) usable.kernel[usable.count++] = &avx2_kernel;
    }
  }
#endif
#if defined(__SSE2__)
  usable.kernel[usable.count++] = &sse2_kernel;
#endif
  return usable;
}

// The kernel a search starts with, and whether the widest this processor
// runs takes its place once the text has gone past `blocks_before_widening`
// blocks or so: the question costs more than the whole search of a short
// log gains.
struct KernelChoice {
  const SearchKernel* kernel;
  bool widen;
};
constexpr int blocks_before_widening = 4;

inline KernelChoice program_kernel() {
#if defined(__SSE2__)
  return {&sse2_kernel, true};
#else
  return {nullptr, false};
#endif
}

// Called once a block or so, and kept out of line, so that the walk that
// tests one line after another stays small. `from` is a line start past
// the block's first byte.
template <typename MayPass>
__attribute__((noinline)) Found search_block(const TextFile& file, const std::size_t from,
                                             const Sought& sought, MayPass& may_pass,
                                             const SearchKernel& kernel) {
  using text_bytes::carriage_return;
  using text_bytes::line_feed;
  const char* bytes = InputAccess::bytes(file);
  const std::size_t end = InputAccess::end(file);
  const std::size_t capacity = InputAccess::line_capacity(file);
  const std::size_t column = sought.column;
  // The second character looked for: the text's last, or its 16th.
  const std::size_t far = sought.text.size() - 1 < 15 ? sought.text.size() - 1 : 15;
  const Pattern pattern{column + 2, sought.text[0], far, sought.text[far]};
  constexpr std::size_t never = ~std::size_t{0};
  constexpr std::uint64_t all = ~std::uint64_t{0};
  auto walk = [](std::size_t start, std::size_t until) -> Found {
    return {{start, 0, start, false, false}, until};
  };
  // The walk takes over from the last line start at or before `at`, past
  // which nothing was searched.
  auto walk_from = [&](std::size_t at, std::size_t until) -> Found {
    std::size_t start = at > from ? at : from;
    for (; start > from; --start) {
      char before = bytes[start - 1];
      if (before == line_feed) break;
      if (before == carriage_return && bytes[start] != line_feed) break;
    }
    return walk(start, until);
  };
  // A line start whose line may hold the text: unless the place of the
  // text holds other bytes, the line is found and tested as the walk
  // would test it.
  enum Tried { refused, decided };
  Found result{};
  auto try_line = [&](std::size_t start) {
    if (start + column + sought.text.size() <= end &&
        std::memcmp(bytes + start + column, sought.text.data(), sought.text.size()) != 0) {
      return refused;  // the line is shorter, or holds other text there
    }
    const char* found = text_bytes::find_special(bytes + start, bytes + end);
    std::size_t line_end = static_cast<std::size_t>(found - bytes);
    if (line_end >= end - 1 || *found != carriage_return || line_end - start > capacity) {
      result = walk(start, start + 1);
      return decided;
    }
    if (!may_pass(std::string_view(bytes + start, line_end - start))) return refused;
    std::size_t next = line_end + 1 + (bytes[line_end + 1] == line_feed ? 1 : 0);
    result = {{start, line_end - start, next, true, false}, 0};
    return decided;
  };
  // An LF at the start is data: the walk reads that line.
  if (bytes[from] == line_feed) return walk(from, from + 1);
  // The first line's CR lies before the search.
  if (try_line(from) == decided) return result;
  if (end < reach(pattern)) return walk(from, never);
  // The last chunk whose marks lie in the block.
  const std::size_t last_chunk = end - reach(pattern);
  std::size_t chunk = from - from % chunk_width;
  std::uint64_t keep = all << (from - chunk);  // nothing before `from`
  std::size_t last_end = from;
  for (;;) {
    if (keep == all) {
      chunk = kernel.next_to_look_at(bytes, chunk, last_chunk, pattern, last_end, capacity);
    }
    if (chunk > last_chunk) return walk_from(chunk, never);
    if (chunk + chunk_width - last_end > capacity) return walk_from(chunk, chunk + chunk_width);
    ChunkMarks marks = kernel.marks(bytes + chunk, pattern);
    std::uint64_t trouble = marks.trouble & keep;
    std::uint64_t candidates = marks.candidates & keep;
    // The candidates before the first trouble end clean lines.
    if (trouble != 0) candidates &= (std::uint64_t{1} << __builtin_ctzll(trouble)) - 1;
    while (candidates != 0) {
      std::size_t line_end = chunk + static_cast<std::size_t>(__builtin_ctzll(candidates));
      candidates &= candidates - 1;
      if (try_line(line_end + 2) == decided) return result;
    }
    if (trouble != 0) {
      std::size_t at = chunk + static_cast<std::size_t>(__builtin_ctzll(trouble));
      return walk_from(at, chunk + 2 * chunk_width);
    }
    if ((marks.ends & keep) != 0) last_end = chunk;
    keep = all;
    chunk += chunk_width;
  }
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
bool test_lines_in_block(TextFile& file, const Sought& sought, MayPass& may_pass, Test& test,
                         const SearchKernel* kernel) {
  std::size_t& position = InputAccess::position(file);
  auto line = [&file](const Stop& stop) {
    return std::string_view(InputAccess::bytes(file) + stop.start, stop.length);
  };
  // Once a line is let through, the rest of the block is walked: where such
  // lines come close together (a log of few commands), walking them costs
  // less than starting the search again for each.
  bool searching = kernel != nullptr && !sought.text.empty();
  while (searching) {
    // The byte before the first line is not in the block: the first line
    // is walked.
    std::size_t limit = 1;
    if (position != 0) {
      Found found = search_block(file, position, sought, may_pass, *kernel);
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

// find_line, with the walk's marks and the search's kernel (none: the walk
// alone) given.
template <ControlsOfChunk controls, typename MayPass, typename Test>
bool scan_lines(TextFile& file, const Sought& sought, MayPass& may_pass, Test& test,
                Step at_end_step, Step read_step, KernelChoice choice) {
  int blocks = 0;
  for (;;) {
    if (file.at_end_of_text(at_end_step)) return false;
    if (choice.widen && ++blocks > blocks_before_widening) {
      SearchKernels usable = usable_kernels();
      choice = {usable.kernel[0], false};
    }
    if (test_lines_in_block<controls>(file, sought, may_pass, test, choice.kernel)) return true;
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
                                                    read_step, line_scan::program_kernel());
}

}  // namespace runlatch
