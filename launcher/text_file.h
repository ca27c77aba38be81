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
#include "platform/platform.h"
#include "runtime/run_time.h"

namespace runlatch {

class TextFile;

// The files currently open, closed by every end of the program.
class OpenFileTable : public OpenFiles {
 public:
  void add(TextFile& file);
  void remove(TextFile& file);
  void close_all_files() override;

  // The run log's lock is held like an open file: every end gives it back.
  void hold_lock(Platform& platform) { lock_holder_ = &platform; }
  void release_lock();

 private:
  std::array<TextFile*, 4> open_{};
  Platform* lock_holder_ = nullptr;
};

class TextFile {
 public:
  static constexpr std::size_t block_size = 512;
  static constexpr std::size_t append_window = 128;
  static constexpr std::size_t max_line_length = 32767;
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
  bool find_line(MayPass&& may_pass, Test&& test, Step at_end_step, Step read_step);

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
  bool test_lines_in_block(MayPass& may_pass, Test& test);
  // Where the walk over the block stopped: at a line that `may_pass` let
  // through (`passed`, the line and where the next one starts), or at the
  // start of a line that needs read_line, or the block's end.
  struct Stop {
    std::size_t start;
    std::size_t length;
    std::size_t next;
    bool passed;
  };
  template <text_bytes::ControlsOfChunk controls, typename MayPass>
  Stop walk_block(MayPass& may_pass) const;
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
bool TextFile::find_line(MayPass&& may_pass, Test&& test, Step at_end_step, Step read_step) {
  for (;;) {
    if (at_end_of_text(at_end_step)) return false;
    if (test_lines_in_block<controls>(may_pass, test)) return true;
    // The block is used up at a line's end (the next test refills it), or
    // the next line needs the careful reading.
    if (position_ == buffered_) continue;
    if (at_end_of_text(at_end_step)) return false;
    std::string_view line = read_line(read_step);
    if (may_pass(line) && test(line)) return true;
  }
}

template <text_bytes::ControlsOfChunk controls, typename MayPass, typename Test>
bool TextFile::test_lines_in_block(MayPass& may_pass, Test& test) {
  for (;;) {
    Stop stop = walk_block<controls>(may_pass);
    if (!stop.passed) {
      position_ = stop.start;
      return false;
    }
    position_ = stop.next;
    if (test(std::string_view(input_ + stop.start, stop.length))) return true;
  }
}

template <text_bytes::ControlsOfChunk controls, typename MayPass>
TextFile::Stop TextFile::walk_block(MayPass& may_pass) const {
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
      if (chunk >= last) return {start, 0, start, false};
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
      if (text_bytes::is_special(static_cast<unsigned char>(byte))) return {start, 0, start, false};
      continue;  // another control byte, which is data
    }
    if (at == last || at - start > capacity) return {start, 0, start, false};
    std::size_t next = at + 1 + (block[at + 1] == text_bytes::line_feed ? 1 : 0);
    if (may_pass(std::string_view(block + start, at - start))) {
      return {start, at - start, next, true};
    }
    start = next;
  }
}

}  // namespace runlatch
