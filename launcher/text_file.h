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
namespace line_scan {
struct InputAccess;
}

// The files currently open, closed by every end of the program. Each open
// file is linked to the next, so the table holds every file, however many
// are open, and needs no memory of its own.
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
  // The handle the run log's lock is held on; no_file when none is.
  FileHandle lock() const { return lock_; }

 private:
  TextFile* first_ = nullptr;
  Platform* lock_platform_ = nullptr;
  FileHandle lock_ = no_file;
};

// What an opening for append came to.
enum class AppendOpening {
  opened,   // the file was there
  created,  // the file was missing and has been made
  missing,  // the file was missing, and nothing is open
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

  // Opens the file for input. Where `may_be_missing`, a file or folder not
  // found at the path is no failure: false, and nothing is open.
  bool open_for_input(const std::string& path, Step step, bool may_be_missing = false);
  // Opens the file for appending; a missing one is created when `create`,
  // else comes back as missing.
  AppendOpening open_for_append(const std::string& path, Step step, bool create = true);
  // Whether the open file is the file that the handle has open.
  bool is_same_file(FileHandle other) { return platform().is_same_file(handle_, other); }

  bool at_end_of_text(Step step);
  // Reads the next line. Its text stays in the file's line storage, taken
  // once when the file was opened for input, and is valid until the next
  // read or opening. A line that outgrows the storage is run-time error 14,
  // one of more than 32767 characters run-time error 5, whichever it meets
  // first.
  std::string_view read_line(Step step);

  void write_text(std::string_view bytes, Step step);
  void end_line(Step step);

  // Writes out what is buffered and has the host put the file on the disk
  // (see Platform::commit_file); fails as the write of what is buffered
  // fails, and a commit that finds no room on the disk is a full disk.
  void commit(const std::string& path, bool created, Step step);

  void close(Step step);
  // Gives the handle back to the system, ignoring any further failure, and
  // forgets the file, so that no later close meets it again.
  void release();

 private:
  enum class Mode { closed, input, append };

  Platform& platform() { return run_time_.platform(); }
  [[noreturn]] void fail(Failure failure, FileOperation operation, Step step);
  // The next byte of the text without taking it, or -1 at the end of the
  // text. Once the end is met the file is not read again.
  int next_byte(Step step) {
    if (!end_of_text_ && position_ < buffered_ && input_[position_] != end_of_file_mark) {
      return static_cast<unsigned char>(input_[position_]);
    }
    return refill_or_end(step);
  }
  int refill_or_end(Step step);
  // Raises the error of a line that would grow by `more` characters past
  // the storage.
  void make_room(std::size_t length, std::size_t more, Step step);
  void put_byte(char byte, Step step);
  void write_out(Step step, bool release_on_failure);

  friend class OpenFileTable;
  // The run log's scan (launcher/line_scan.h) tests lines where they lie in
  // the input block, and moves the position on past them.
  friend struct line_scan::InputAccess;

  RunTime& run_time_;
  OpenFileTable& table_;
  TextFile* next_open_ = nullptr;  // in the table, while open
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

}  // namespace runlatch
