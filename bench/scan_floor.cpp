// The least a scan of the run log can cost: the file read in 64 KiB blocks
// into a block on a page boundary, as the program reads it, and every byte
// compared once with CR, the matches counted (16 bytes at a time with
// SSE2). It finds no line and tests nothing; the exit status depends on
// the count, so that no compiler leaves the pass out.
//
//   scan_floor FILE
#include <emmintrin.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace {

alignas(4096) char block[64 * 1024];

std::uint64_t carriage_returns(const char* bytes, std::size_t size) {
  const __m128i cr = _mm_set1_epi8('\r');
  std::uint64_t count = 0;
  std::size_t i = 0;
  while (i + 64 <= size) {
    // Each byte of `sums` counts up to 4 matches a turn: 63 turns fit.
    __m128i sums = _mm_setzero_si128();
    std::size_t stop = size - i < 64 * 63 ? size : i + 64 * 63;
    for (; i + 64 <= stop; i += 64) {
      const __m128i* at = reinterpret_cast<const __m128i*>(bytes + i);
      __m128i a = _mm_add_epi8(_mm_cmpeq_epi8(_mm_load_si128(at), cr),
                               _mm_cmpeq_epi8(_mm_load_si128(at + 1), cr));
      __m128i b = _mm_add_epi8(_mm_cmpeq_epi8(_mm_load_si128(at + 2), cr),
                               _mm_cmpeq_epi8(_mm_load_si128(at + 3), cr));
      sums = _mm_sub_epi8(sums, _mm_add_epi8(a, b));
    }
    __m128i wide = _mm_sad_epu8(sums, _mm_setzero_si128());
    count += static_cast<std::uint64_t>(_mm_cvtsi128_si64(wide)) +
             static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(wide, wide)));
  }
  for (; i < size; ++i) count += bytes[i] == '\r' ? 1 : 0;
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int file = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (file < 0) return 2;
  std::uint64_t count = 0;
  for (;;) {
    ssize_t got = ::read(file, block, sizeof block);
    if (got < 0) return 2;
    if (got == 0) break;
    count += carriage_returns(block, static_cast<std::size_t>(got));
  }
  ::close(file);
  return count == 0 ? 1 : 0;
}
