#include "launcher/text_file.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace runlatch {

using text_bytes::carriage_return;
using text_bytes::find_special;
using text_bytes::is_special;
using text_bytes::line_feed;
using text_bytes::nul;

void OpenFileTable::add(TextFile& file) {
  // At the end, so that the end closes the files in the order they opened;
  // a file is in the table once.
  TextFile** link = &first_;
  for (; *link != nullptr; link = &(*link)->next_open_) {
    if (*link == &file) return;
  }
  *link = &file;
}

void OpenFileTable::remove(TextFile& file) {
  for (TextFile** link = &first_; *link != nullptr; link = &(*link)->next_open_) {
    if (*link == &file) {
      *link = file.next_open_;
      file.next_open_ = nullptr;
      return;
    }
  }
}

void OpenFileTable::release_lock() {
  if (lock_ == no_file) return;
  FileHandle lock = lock_;
  lock_ = no_file;
  lock_platform_->close_lock_file(lock);
}

void OpenFileTable::close_all_files() {
  // A close takes the file out of the table, also when it fails; a failure
  // reports and comes back here for the files still open.
  for (TextFile* file = first_; file != nullptr;) {
    TextFile* next = file->next_open_;
    file->close(Step::end_close_files);
    file = next;
  }
  release_lock();
}

void TextFile::fail(Failure failure, FileOperation operation, Step step) {
  run_time_.raise_run_time_error(file_error_number(failure, operation), step);
}

void TextFile::release() {
  if (mode_ == Mode::closed) return;
  table_.remove(*this);
  mode_ = Mode::closed;
  buffered_ = 0;
  platform().close_file(handle_);
  handle_ = no_file;
}

bool TextFile::open_for_input(const std::string& path, Step step, bool may_be_missing) {
  // The line storage is taken once, before the file is opened, and never
  // grows; the host says how much it can give.
  line_.reset();
  line_capacity_ = 0;
  std::size_t storage = std::min(platform().line_storage(), max_line_length);
  line_.reset(new (std::nothrow) char[storage]);
  if (!line_) fail(Failure::not_enough_memory, FileOperation::open_for_input, step);
  line_capacity_ = storage;

  OpenResult opened = platform().open_file(path, OpenAccess::read_only);
  if (may_be_missing &&
      (opened.failure == Failure::file_not_found || opened.failure == Failure::path_not_found)) {
    return false;
  }
  if (opened.failure != Failure::none) fail(opened.failure, FileOperation::open_for_input, step);
  handle_ = opened.handle;
  mode_ = Mode::input;
  // A larger block only saves reads; without memory for it the file is
  // read in the usual blocks. It starts on a page, as a system copies into
  // a block so placed fastest.
  std::size_t wanted = platform().input_block_size();
  if (wanted > input_size_) {
    large_input_.reset(new (std::nothrow) char[wanted + large_block_alignment - 1]);
    if (large_input_) {
      auto address = reinterpret_cast<std::uintptr_t>(large_input_.get());
      input_ = large_input_.get() + (-address & (large_block_alignment - 1));
      input_size_ = wanted;
    }
  }
  buffered_ = 0;
  position_ = 0;
  end_of_text_ = false;
  table_.add(*this);
  return true;
}

AppendOpening TextFile::open_for_append(const std::string& path, Step step, bool create) {
  AppendOpening opening = AppendOpening::opened;
  OpenResult opened = platform().open_file(path, OpenAccess::read_write);
  if (!create &&
      (opened.failure == Failure::file_not_found || opened.failure == Failure::path_not_found)) {
    return AppendOpening::missing;
  }
  if (opened.failure == Failure::file_not_found) {
    opening = AppendOpening::created;
    OpenResult created = platform().create_file(path);
    if (created.failure != Failure::none) fail(created.failure, FileOperation::create, step);
    Failure closed = platform().close_file(created.handle);
    if (closed != Failure::none) fail(closed, FileOperation::read_write, step);
    opened = platform().open_file(path, OpenAccess::read_write);
  }
  if (opened.failure != Failure::none) fail(opened.failure, FileOperation::open_for_append, step);
  handle_ = opened.handle;
  mode_ = Mode::append;
  buffered_ = 0;
  table_.add(*this);

  // Writing starts at the first Ctrl-Z of the last bytes of the file, so
  // that a text ended by an editor's Ctrl-Z goes on where the text ends.
  // Any failure while positioning releases the file before it is raised.
  SeekResult size = platform().seek_file(handle_, 0, SeekFrom::end);
  if (size.failure != Failure::none) {
    release();
    fail(size.failure, FileOperation::read_write, step);
  }
  if (size.position == 0) return opening;
  std::uint64_t window_start = size.position > append_window ? size.position - append_window : 0;
  SeekResult moved = platform().seek_file(handle_, window_start, SeekFrom::start);
  if (moved.failure != Failure::none) {
    release();
    fail(moved.failure, FileOperation::read_write, step);
  }
  std::array<char, append_window> window{};
  std::size_t seen = 0;
  std::size_t wanted = static_cast<std::size_t>(size.position - window_start);
  while (seen < wanted) {
    TransferResult got = platform().read_file(handle_, window.data() + seen, wanted - seen);
    if (got.failure != Failure::none) {
      release();
      fail(got.failure, FileOperation::read_write, step);
    }
    if (got.count == 0) break;
    seen += got.count;
  }
  const char* mark = std::find(window.data(), window.data() + seen, TextFile::end_of_file_mark);
  std::uint64_t write_at = window_start + static_cast<std::uint64_t>(mark - window.data());
  if (mark == window.data() + seen) write_at = size.position;
  SeekResult placed = platform().seek_file(handle_, write_at, SeekFrom::start);
  if (placed.failure != Failure::none) {
    release();
    fail(placed.failure, FileOperation::read_write, step);
  }
  return opening;
}

int TextFile::refill_or_end(Step step) {
  if (end_of_text_) return -1;
  if (position_ == buffered_) {
    TransferResult got = platform().read_file(handle_, input_, input_size_);
    if (got.failure != Failure::none) fail(got.failure, FileOperation::read_write, step);
    position_ = 0;
    buffered_ = got.count;
    if (buffered_ == 0) {
      end_of_text_ = true;
      return -1;
    }
  }
  char byte = input_[position_];
  if (byte == TextFile::end_of_file_mark) {
    end_of_text_ = true;
    return -1;
  }
  return static_cast<unsigned char>(byte);
}

bool TextFile::at_end_of_text(Step step) { return next_byte(step) < 0; }

void TextFile::make_room(std::size_t length, std::size_t more, Step step) {
  if (more <= line_capacity_ - length) return;
  // With all 32767 characters the line has grown too long; with less, it
  // has outgrown the string storage first.
  run_time_.raise_run_time_error(line_capacity_ < max_line_length
                                     ? RunTimeError::out_of_string_space
                                     : RunTimeError::illegal_function_call,
                                 step);
}

std::string_view TextFile::read_line(Step step) {
  if (next_byte(step) < 0)
    run_time_.raise_run_time_error(RunTimeError::input_past_end_of_file, step);
  char* line = line_.get();
  std::size_t length = 0;
  auto keep = [&](char byte) {
    make_room(length, 1, step);
    line[length++] = byte;
  };
  for (;;) {
    int byte = next_byte(step);
    if (byte < 0) break;
    if (!is_special(static_cast<unsigned char>(byte))) {
      // Ordinary bytes up to the next special one, or to the end of the
      // block, join the line in one piece.
      const char* run = input_ + position_;
      std::size_t run_length =
          static_cast<std::size_t>(find_special(run + 1, input_ + buffered_) - run);
      make_room(length, run_length, step);
      std::memcpy(line + length, run, run_length);
      length += run_length;
      position_ += run_length;
      continue;
    }
    ++position_;
    if (byte == carriage_return) {
      if (position_ < buffered_) {
        if (input_[position_] == line_feed) ++position_;
      } else if (next_byte(step) == line_feed) {
        ++position_;
      }
      break;
    }
    if (byte == nul) continue;
    keep(static_cast<char>(byte));
    // A line feed, the line feeds that follow it directly and one CR right
    // after them are data: only a CR on its own ends a line.
    while (next_byte(step) == line_feed) {
      ++position_;
      keep(line_feed);
    }
    if (next_byte(step) == carriage_return) {
      ++position_;
      keep(carriage_return);
    }
  }
  return std::string_view(line, length);
}

void TextFile::write_out(Step step, bool release_on_failure) {
  if (buffered_ == 0) return;  // a write of 0 bytes would cut the file off
  std::size_t wanted = buffered_;
  buffered_ = 0;  // what a failed write held is lost
  TransferResult put = platform().write_file(handle_, buffer_.data(), wanted);
  if (put.failure == Failure::none && put.count == wanted) return;
  if (release_on_failure) release();
  if (put.failure != Failure::none) fail(put.failure, FileOperation::read_write, step);
  run_time_.raise_run_time_error(RunTimeError::disk_full, step);
}

void TextFile::put_byte(char byte, Step step) {
  if (buffered_ == block_size) write_out(step, false);
  buffer_[buffered_++] = byte;
}

void TextFile::write_text(std::string_view bytes, Step step) {
  for (char byte : bytes) put_byte(byte, step);
}

void TextFile::end_line(Step step) {
  put_byte(carriage_return, step);
  put_byte(line_feed, step);
}

void TextFile::commit(const std::string& path, bool created, Step step) {
  if (mode_ != Mode::append) return;
  write_out(step, true);
  Failure failure = platform().commit_file(handle_, path, created);
  if (failure == Failure::none) return;
  // What was written stays in the file; the file is let go before the
  // report, as after a failed write.
  release();
  if (failure == Failure::folder_full) {
    run_time_.raise_run_time_error(RunTimeError::disk_full, step);
  }
  fail(failure, FileOperation::read_write, step);
}

void TextFile::close(Step step) {
  if (mode_ == Mode::closed) return;
  if (mode_ == Mode::append) write_out(step, true);
  FileHandle handle = handle_;
  table_.remove(*this);
  mode_ = Mode::closed;
  handle_ = no_file;
  Failure closed = platform().close_file(handle);
  if (closed != Failure::none) fail(closed, FileOperation::read_write, step);
}

}  // namespace runlatch
