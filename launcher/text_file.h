// Sequential text-file access with the DOS text conventions: CR LF line
// ends, NUL bytes dropped and the first Ctrl-Z ending the text on input,
// appending over a Ctrl-Z near the end, and no Ctrl-Z ever written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "launcher/file_errors.h"
#include "launcher/special_bytes.h"
#include "runtime/platform.h"
#include "runtime/run_time.h"

namespace runlatch {

class TextFile;

// The files currently open, closed by every end of the program.
class OpenFileTable : public OpenFiles {
 public:
  void add(TextFile& file);
  void remove(TextFile& file);
  void close_all_files() override;

  // The run log's lock is held like an open file, on a handle of its own:
  // every end gives it back.
  void hold_lock(Platform& platform, FileHandle lock) {
    lock_platform_ = &platform;
    lock_ = lock;
  }
  void release_lock();

 private:
  std::array<TextFile*, 4> open_{};
  Platform* lock_platform_ = nullptr;
  FileHandle lock_ = no_file;
};

class TextFile {
 public:
  static constexpr std::size_t block_size = 512;
  static constexpr std::size_t append_window = 128;
  static constexpr std::size_t max_line_length = runlatch::max_line_length;
  static constexpr std::size_t large_block_alignment = 4096;
  static constexpr char end_of_file_mark = text_bytes::end_of_file_mark;

  TextFile(RunTime& run_time, OpenFileTable& table) : run_time_(run_time), table_(table) {}
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  void open_for_input(const std::string& path, Step step);
  void open_for_append(const std::string& path, Step step);
  bool is_open() const { return mode_ != Mode::closed; }

  bool at_end_of_text(Step step);
  // Reads the next line. Its text stays in the file's line storage, taken
  // once when the file was opened for input, and is valid until the next
  // read or opening. A line that outgrows the storage is run-time error 14,
  // one of more than 32767 characters run-time error 5, whichever it meets
  // first.
  std::string_view read_line(Step step);

  // Tests the lines from the current position on, in order, until `test`
  // (called with each line as read_line would give it) accepts one, true,
  // or the text ends, false. The lines, the reads and the steps at which a
  // failure is raised are those of at_end_of_text (at `at_end_step`) and
  // read_line (at `read_step`) called in turn. A line that lies whole in
  // the input block, with the byte after its CR, and holds no LF, NUL or
  // Ctrl-Z is tested where it lies; read_line reads the rest.
  template <text_bytes::ControlsOfChunk controls = text_bytes::controls, typename Test>
  bool find_line(Test&& test, Step at_end_step, Step read_step) {
    return find_line<controls>([](std::string_view) { return true; }, test, at_end_step, read_step);
  }
  // The same, where `may_pass` is a quick test, with no side effects, that
  // is false only for lines that `test` would refuse: `test` sees only the
  // lines it lets through. The walk over the block, with `may_pass` in it,
  // calls nothing, so it keeps its state in registers.
  template <text_bytes::ControlsOfChunk controls = text_bytes::controls, typename MayPass,
            typename Test>
  bool find_line(MayPass&& may_pass, Test&& test, Step at_end_step, Step read_step) {
    return find_line<controls>(Sought{}, may_pass, test, at_end_step, read_step);
  }
  // What every line that `may_pass` lets through holds: `text` from
  // character `column` on (counted from 0). Where it is given, the scan
  // searches the block for lines that hold it, and passes over the others
  // without walking them line by line.
  struct Sought {
    std::size_t column = 0;
    std::string_view text;
  };
  template <text_bytes::ControlsOfChunk controls = text_bytes::controls, typename MayPass,
            typename Test>
  bool find_line(const Sought& sought, MayPass&& may_pass, Test&& test, Step at_end_step,
                 Step read_step);

  void write_text(std::string_view bytes, Step step);
  void end_line(Step step);

  void close(Step step);

 private:
  enum class Mode { closed, input, append };

  Platform& platform() { return run_time_.platform(); }
  [[noreturn]] void fail(Failure failure, FileOperation operation, Step step);
  // Gives the handle back to the system, ignoring any further failure, and
  // forgets the file, so that no later close meets it again.
  void release();
  // The next byte of the text without taking it, or -1 at the end of the
  // text. Once the end is met the file is not read again.
  int next_byte(Step step) {
    if (!end_of_text_ && position_ < buffered_ && input_[position_] != end_of_file_mark) {
      return static_cast<unsigned char>(input_[position_]);
    }
    return refill_or_end(step);
  }
  int refill_or_end(Step step);
  // Tests the lines that lie whole in the input block from the current
  // position, where they lie, until one passes (true) or the next line
  // needs read_line (false); the position is then at that line.
  template <text_bytes::ControlsOfChunk controls, typename MayPass, typename Test>
  bool test_lines_in_block(const Sought& sought, MayPass& may_pass, Test& test);
  // Where the walk over the block stopped: at a line that `may_pass` let
  // through (`passed`, the line and where the next one starts), or at the
  // start of a line that needs read_line, or the block's end, or (`more`)
  // at the first line that starts at or past the walk's limit.
  struct Stop {
    std::size_t start;
    std::size_t length;
    std::size_t next;
    bool passed;
    bool more;
  };
  // Only a `limited` walk stops at `limit`.
  template <text_bytes::ControlsOfChunk controls, bool limited, typename MayPass>
  Stop walk_block(MayPass& may_pass, std::size_t limit) const;
  // Whether the block can be searched for `sought`.
  static bool searchable([[maybe_unused]] const Sought& sought) {
#if defined(__SSE2__)
    return !sought.text.empty();
#else
    return false;  // the walk serves alone
#endif
  }
  // Where the search of the block from the current position (a line start
  // past the block's first byte) stopped: at a line that holds `sought` and
  // that `may_pass` let through (`passed`), or at a line start (`start`)
  // from which lines must be walked until one starts at or past `until`.
  // Every line before that start lies whole in the block, holds no special
  // byte but its end and fits in the line storage, and `may_pass` would
  // refuse it.
  struct Found {
    Stop stop;
    std::size_t until;
  };
  // Called once a block or so, and kept out of line, so that the walk that
  // tests one line after another stays small.
  template <typename MayPass>
  __attribute__((noinline)) Found search_block(const Sought& sought, MayPass& may_pass) const;
  // Raises the error of a line that would grow by `more` characters past
  // the storage.
  void make_room(std::size_t length, std::size_t more, Step step);
  void put_byte(char byte, Step step);
  void write_out(Step step, bool release_on_failure);

  RunTime& run_time_;
  OpenFileTable& table_;
  Mode mode_ = Mode::closed;
  FileHandle handle_ = no_file;
  std::array<char, block_size> buffer_{};  // output, and input unless larger
  std::unique_ptr<char[]> large_input_;    // input, when the host reads more
  std::unique_ptr<char[]> line_;           // the line storage, on input
  std::size_t line_capacity_ = 0;
  char* input_ = buffer_.data();
  std::size_t input_size_ = block_size;
  std::size_t buffered_ = 0;  // bytes in the buffer
  std::size_t position_ = 0;  // next byte to take, on input
  bool end_of_text_ = false;
};

template <text_bytes::ControlsOfChunk controls, typename MayPass, typename Test>
bool TextFile::find_line(const Sought& sought, MayPass&& may_pass, Test&& test, Step at_end_step,
                         Step read_step) {
  for (;;) {
    if (at_end_of_text(at_end_step)) return false;
    if (test_lines_in_block<controls>(sought, may_pass, test)) return true;
    // The block is used up at a line's end (the next test refills it), or
    // the next line needs the careful reading.
    if (position_ == buffered_) continue;
    if (at_end_of_text(at_end_step)) return false;
    std::string_view line = read_line(read_step);
    if (may_pass(line) && test(line)) return true;
  }
}

template <text_bytes::ControlsOfChunk controls, typename MayPass, typename Test>
bool TextFile::test_lines_in_block(const Sought& sought, MayPass& may_pass, Test& test) {
  // Once a line is let through, the rest of the block is walked: where such
  // lines come close together (a log of few commands), walking them costs
  // less than starting the search again for each.
  bool searching = searchable(sought);
  while (searching) {
    // The byte before the first line is not in the block: the first line
    // is walked.
    std::size_t limit = 1;
    if (position_ != 0) {
      Found found = search_block(sought, may_pass);
      if (found.stop.passed) {
        position_ = found.stop.next;
        if (test(std::string_view(input_ + found.stop.start, found.stop.length))) return true;
        searching = false;
        break;
      }
      position_ = found.stop.start;
      limit = found.until;
    }
    Stop stop = walk_block<controls, true>(may_pass, limit);
    if (!stop.passed) {
      position_ = stop.start;
      if (stop.more) continue;
      return false;
    }
    position_ = stop.next;
    if (test(std::string_view(input_ + stop.start, stop.length))) return true;
    searching = false;
  }
  for (;;) {
    Stop stop = walk_block<controls, false>(may_pass, 0);
    if (!stop.passed) {
      position_ = stop.start;
      return false;
    }
    position_ = stop.next;
    if (test(std::string_view(input_ + stop.start, stop.length))) return true;
  }
}

template <typename MayPass>
TextFile::Found TextFile::search_block([[maybe_unused]] const Sought& sought,
                                       [[maybe_unused]] MayPass& may_pass) const {
  const std::size_t from = position_;
#if defined(__SSE2__)
  using text_bytes::carriage_return;
  using text_bytes::line_feed;
  const char* block = input_;
  const std::size_t end = buffered_;
  const std::size_t capacity = line_capacity_;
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
    const char* bytes = block + chunk;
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
        char before = block[start - 1];
        if (before != line_feed && before != carriage_return) continue;
        if (before == carriage_return && block[start] == line_feed) continue;
      }
      // A line start: the line is tested as the walk would test it.
      const char* found = text_bytes::find_special(block + start, block + end);
      std::size_t line_end = static_cast<std::size_t>(found - block);
      if (line_end >= end - 1 || *found != carriage_return || line_end - start > capacity) {
        return {{start, 0, start, false, false}, start + 1};
      }
      std::size_t next = line_end + 1 + (block[line_end + 1] == line_feed ? 1 : 0);
      if (may_pass(std::string_view(block + start, line_end - start))) {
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
    char before = block[start - 1];
    if (before == line_feed) break;
    if (before == carriage_return && block[start] != line_feed) break;
  }
  return {{start, 0, start, false, false}, until};
#else
  return {{from, 0, from, false, false}, ~std::size_t{0}};
#endif
}

template <text_bytes::ControlsOfChunk controls, bool limited, typename MayPass>
TextFile::Stop TextFile::walk_block(MayPass& may_pass, [[maybe_unused]] std::size_t limit) const {
  using text_bytes::ControlMask;
  using text_bytes::mask_width;
  const char* block = input_;
  const std::size_t end = buffered_;
  const std::size_t capacity = line_capacity_;
  // A line is whole when its CR and the byte after it lie in the block.
  const std::size_t last = end - 1;
  std::size_t start = position_;
  std::size_t chunk = start - start % mask_width;
  ControlMask bits = controls(block, chunk, end) & (~ControlMask{0} << (start - chunk));
  for (;;) {
    while (bits == 0) {
      chunk += mask_width;
      if (chunk >= last) return {start, 0, start, false, false};
      bits = controls(block, chunk, end);
    }
    std::size_t at = chunk + text_bytes::lowest_bit(bits);
    bits &= bits - 1;
    // The LF of the CR LF that ended the line before. It is passed over
    // here rather than taken out of the bits, which would make the walk
    // wait for the byte after every CR.
    if (at < start) continue;
    char byte = block[at];
    if (byte != text_bytes::carriage_return) {
      if (text_bytes::is_special(static_cast<unsigned char>(byte))) {
        return {start, 0, start, false, false};
      }
      continue;  // another control byte, which is data
    }
    if (at == last || at - start > capacity) return {start, 0, start, false, false};
    std::size_t next = at + 1 + (block[at + 1] == text_bytes::line_feed ? 1 : 0);
    if (may_pass(std::string_view(block + start, at - start))) {
      return {start, at - start, next, true, false};
    }
    start = next;
    if constexpr (limited) {
      if (start >= limit) return {start, 0, start, false, true};
    }
  }
}

}  // namespace runlatch
