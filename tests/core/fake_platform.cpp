/*
 * Plays the part of the operating system in memory, so that a test can run the whole program and
 * then inspect what it did. Files are byte strings keyed by path, but handles refer to them by
 * number, which lets an open handle follow its file through a rename, a replacement or a deletion.
 * Steps whose order matters go through `call`, which first runs the queued acts of other programs
 * and then notes a letter in `events`. Exit is an exception, which `run_program` turns back into
 * an exit code.
 */
#include "fake_platform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/main_program.h"
#include "runtime/run_time.h"

namespace runlatch {

// The call is counted even when nothing is injected. The test is for equality, so with `at_call` 2
// the first call passes, the second fails and the third passes again.
bool FakePlatform::strikes(std::optional<Injected>& injected, int& calls) {
  ++calls;
  return injected && injected->at_call == calls;
}

void FakePlatform::call(char letter) {
  // The count goes up before the acts run, so an act that causes the same kind of call gets the
  // next number and does not trigger itself again.
  int at = ++calls_[letter];
  // What happens meanwhile may add more of it.
  for (std::size_t i = 0; i < meanwhile.size(); ++i) {
    // Indexing, with the size read anew each round, keeps the loop valid when an act appends to
    // `meanwhile`; an iterator could be left dangling.
    if (meanwhile[i].call == letter && meanwhile[i].at_call == at) meanwhile[i].act(*this);
  }
  if (letter != 't') events += letter;
}

FakeFile& FakePlatform::file(int id) {
  for (auto& named : files) {
    if (named.second.id == id) return named.second;
  }
  // A number found in neither map makes `at` throw, which ends the test instead of inventing a
  // file.
  return nameless_.at(id);
}

const std::string& FakePlatform::file_bytes(int id) { return file(id).bytes; }

int FakePlatform::file_of(FileHandle handle) const {
  // Both maps take their handles from `next_handle_`, so a handle is in one of them at most and
  // the order of the lookups does not matter.
  auto open = open_.find(handle);
  if (open != open_.end()) return open->second.file;
  return lock_files_.at(handle);
}

void FakePlatform::delete_file(const std::string& path) {
  auto named = files.find(path);
  if (named == files.end()) return;
  // Copying a FakeFile copies its number too, so handles that hold the number still reach these
  // bytes.
  nameless_.emplace(named->second.id, named->second);
  files.erase(named);
}

void FakePlatform::rename_file(const std::string& from, const std::string& to) {
  auto named = files.find(from);
  if (named == files.end()) return;
  FakeFile moved = named->second;
  files.erase(named);
  // The target must be gone first, because `emplace` does not overwrite an existing entry. The
  // source is erased before that, so renaming a file to its own name does not make it nameless.
  delete_file(to);
  files.emplace(to, moved);
}

void FakePlatform::replace_file(const std::string& path, const std::string& bytes) {
  rename_file(path, path + ".OLD");
  // The old file has left this name, so indexing makes a new one with a new number. Handles opened
  // earlier stay with the old file, now at ".OLD".
  files[path].bytes = bytes;
}

CalendarDate FakePlatform::today() {
  call('D');
  // With two dates, successive calls use index 0, 1, 1 and so on. `dates` must hold at least one
  // entry, since `size() - 1` would wrap on an empty list.
  std::size_t index = std::min(date_calls, dates.size() - 1);
  ++date_calls;
  return dates[index];
}

OpenResult FakePlatform::open_file(const std::string& path, OpenAccess access) {
  // Acts queued for this open run before the lookup, so a file they delete or replace is already
  // changed when the path is searched.
  call(access == OpenAccess::read_only ? 'I' : 'A');
  if (!log_folder_exists) return {no_file, Failure::path_not_found};
  if (open_failure) return {no_file, *open_failure};
  if (strikes(open_failure_at, opens_)) return {no_file, open_failure_at->failure};
  auto file = files.find(path);
  if (file == files.end()) return {no_file, Failure::file_not_found};
  if (file->second.folder) return {no_file, Failure::access_denied};
  ++opens;
  ++open_handles;
  FileHandle handle = next_handle_++;
  open_[handle] = {file->second.id, 0, access == OpenAccess::read_write};
  return {handle, Failure::none};
}

OpenResult FakePlatform::create_file(const std::string& path) {
  call('C');
  if (create_failure) return {no_file, *create_failure};
  // If the path already exists, `emplace` leaves that file and its bytes as they are, and the
  // handle opens it.
  auto file = files.emplace(path, FakeFile{}).first;
  ++open_handles;
  FileHandle handle = next_handle_++;
  open_[handle] = {file->second.id, 0, true};
  return {handle, Failure::none};
}

TransferResult FakePlatform::read_file(FileHandle file, char* buffer, std::size_t size) {
  read_sizes.push_back(size);
  if (strikes(read_failure, reads_)) return {0, read_failure->failure};
  Open& open = open_.at(file);
  const std::string& bytes = this->file(open.file).bytes;
  // A position at or past the end reads as zero bytes without a failure. The check also keeps the
  // subtraction below from wrapping.
  if (open.position >= bytes.size()) return {0, Failure::none};
  // With 1300 bytes stored, position 1024 and size 512, the count is 276; a `read_limit` of 100
  // cuts it to 100.
  std::size_t count = std::min<std::size_t>(size, bytes.size() - open.position);
  if (read_limit != 0) count = std::min(count, read_limit);
  std::memcpy(buffer, bytes.data() + open.position, count);
  open.position += count;
  return {count, Failure::none};
}

TransferResult FakePlatform::write_file(FileHandle file, const char* bytes, std::size_t size) {
  call('W');
  write_sizes.push_back(size);
  written.append(bytes, size);
  if (strikes(write_failure, writes_)) return {0, write_failure->failure};
  Open& open = open_.at(file);
  std::size_t count = size;
  if (disk_space) {
    // A full disk shows as a short count, not as a failure: with 10 bytes left, a write of 16
    // stores 10 and returns 10, and the next one returns 0.
    count = std::min(count, *disk_space);
    *disk_space -= count;
  }
  std::string& stored = this->file(open.file).bytes;
  // Growing first lets the replacement overwrite in place. A position past the end leaves zero
  // bytes in the gap.
  if (stored.size() < open.position + count) stored.resize(open.position + count);
  stored.replace(open.position, count, bytes, count);
  open.position += count;
  return {count, Failure::none};
}

SeekResult FakePlatform::seek_file(FileHandle file, std::uint64_t offset, SeekFrom from) {
  if (strikes(seek_failure, seeks_)) return {0, seek_failure->failure};
  Open& open = open_.at(file);
  open.position = from == SeekFrom::end ? this->file(open.file).bytes.size() + offset : offset;
  return {open.position, Failure::none};
}

Failure FakePlatform::close_file(FileHandle file) {
  call('X');
  // The handle is gone before an injected failure is considered, so a close that fails still
  // releases it and lowers `open_handles`.
  if (open_.erase(file) == 0) return Failure::other;  // closed twice
  --open_handles;
  if (strikes(close_failure, closes_)) return close_failure->failure;
  return Failure::none;
}

OpenResult FakePlatform::open_lock_file(const std::string& path) {
  if (!log_folder_exists) return {no_file, Failure::path_not_found};
  if (lock_open_failure) return {no_file, *lock_open_failure};
  auto file = files.find(path);
  if (file == files.end()) return {no_file, Failure::file_not_found};
  ++lock_opens;
  ++lock_handles;
  FileHandle handle = next_handle_++;
  // Lock handles live in a map of their own and leave `opens` and `open_handles` alone, so tests
  // can count the two kinds apart.
  lock_files_[handle] = file->second.id;
  return {handle, Failure::none};
}

LockAttempt FakePlatform::try_lock_file(FileHandle file) {
  lock_files_.at(file);  // a handle opened for the lock
  // Acts for 't' run before the answer is picked, so they can still change `lock_attempts`.
  call('t');
  ++lock_tries;
  LockAttempt attempt{LockState::locked};
  if (!lock_attempts.empty()) {
    attempt = lock_attempts.front();
    lock_attempts.erase(lock_attempts.begin());
  }
  if (attempt.state == LockState::locked) {
    call('K');
    lock_held = true;
    ++locks_taken;
    lock_handle = file;
    opens_before_lock = opens;
  }
  return attempt;
}

bool FakePlatform::is_file_at(FileHandle file, const std::string& path) {
  auto named = files.find(path);
  // Numbers are compared, not paths: once the file is replaced, the name leads to a new number and
  // the answer is false.
  return named != files.end() && named->second.id == lock_files_.at(file);
}

void FakePlatform::close_lock_file(FileHandle file) {
  if (lock_files_.erase(file) == 0) return;  // closed twice: the count shows it
  call('U');
  --lock_handles;
  // Closing a handle other than the one that took the lock leaves the lock held.
  if (file == lock_handle) lock_held = false;
}

Failure FakePlatform::commit_file(FileHandle file, const std::string& path, bool created) {
  call('F');
  const Open& open = open_.at(file);  // a file open for writing
  if (!open.writable) return Failure::other;
  // Recorded before the injected failure, so `commits` also lists attempts that failed; one on a
  // read-only handle is not listed.
  commits.push_back({path, created, open.file});
  if (strikes(commit_failure, commits_)) return commit_failure->failure;
  return Failure::none;
}

bool FakePlatform::is_same_file(FileHandle one, FileHandle other) {
  ++same_file_asks;
  return file_of(one) == file_of(other);
}

void FakePlatform::sleep_ms(std::uint32_t milliseconds) {
  sleeps.push_back(milliseconds);
  // With `longest_sleep` 10, a sleep of 50 is recorded as 50 but moves the clock by 10, so a
  // caller has to check the clock to know how long it waited.
  clock_ms += milliseconds < longest_sleep ? milliseconds : longest_sleep;
}

bool FakePlatform::is_console(StandardHandle handle) {
  return handle == StandardHandle::output ? console_output : console_input;
}

void FakePlatform::write_output(std::string_view bytes) { standard_output += bytes; }
void FakePlatform::write_output_unchecked(std::string_view bytes) { direct_output += bytes; }
void FakePlatform::clear_display() { display += "<clear>"; }
void FakePlatform::write_display(std::string_view bytes) { display += bytes; }
void FakePlatform::end_display_line() { display += '\n'; }
void FakePlatform::read_key() {
  key_read_at = clock_ms;
  ++keys_waited;
  direct_output += "<key>";
}

void FakePlatform::save_break_setting_and_disable() {
  call('B');
  break_disabled = true;
}
void FakePlatform::restore_break_setting() {
  call('b');
  break_restored = true;
}

bool FakePlatform::environment_entry(std::size_t index, std::string_view& entry) {
  if (index >= environment_entries.size()) return false;
  // The view points into `environment_entries` and is valid only while that list is unchanged.
  // Past the last index, `entry` is left untouched.
  entry = environment_entries[index];
  return true;
}

LaunchOutcome FakePlatform::run_interpreter(const std::string& path, std::string_view command,
                                            bool output_is_console) {
  call('L');
  launched_with_console_output = output_is_console;
  lock_held_at_launch = lock_held;
  // No host can start a program from an empty path.
  if (path.empty()) return LaunchOutcome::cannot_start;
  if (launch_outcome == LaunchOutcome::finished) {
    launched.emplace_back(path, std::string(command));
    if (while_child_runs) while_child_runs();
  }
  return launch_outcome;
}

void FakePlatform::exit_process(int code) {
  call('E');
  throw ProcessExit{code};
}

std::string FakePlatform::report(std::string_view message, std::string_view step) const {
  // Four hexadecimal digits and the terminating null; a 16-bit segment never needs more.
  char address[5];
  std::snprintf(address, sizeof address, "%04X", static_cast<unsigned>(segment));
  return "\r\n" + std::string(message) + " in module RUNLATCH at address " + address + ":" +
         std::string(step) + "\r\n";
}

std::optional<std::string> FakePlatform::log() const {
  auto file = files.find(log_path);
  if (file == files.end()) return std::nullopt;
  return file->second.bytes;
}

int run_program(FakePlatform& platform) {
  try {
    // The cast selects the overload that takes a Platform; without it this function would call
    // itself without end.
    run_program(static_cast<Platform&>(platform));
  } catch (const ProcessExit& exit) {
    return exit.code;
  }
  return -1;  // the program returned without ending the process
}

}  // namespace runlatch
