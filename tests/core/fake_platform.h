// An in-memory machine for the core: files with failures injected on
// demand, a clock that can move between calls, a console that records what
// it is sent, and an interpreter that records what it was asked to run.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/platform.h"

namespace runlatch {

// Thrown by the fake's exit, so that a test gets control back.
struct ProcessExit {
  int code;
};

// Every file the fake makes is a file of its own, told apart by its number
// as a real system tells files apart by their inodes: a file renamed keeps
// its number, one put in its place gets a new one.
inline int fake_files_made = 0;

struct FakeFile {
  std::string bytes;
  bool folder = false;  // a folder of that name stands in its place
  int id = ++fake_files_made;
};

// A failure to inject at the n-th call (counted from 1) of an operation.
struct Injected {
  int at_call = 1;
  Failure failure = Failure::other;
};

class FakePlatform;

// Something another program does to the machine just before the program's
// n-th call (from 1) of a kind, named by its letter in `events` (below), or
// 't' for a try at the lock.
struct Meanwhile {
  char call;
  int at_call;
  std::function<void(FakePlatform&)> act;
};

class FakePlatform final : public Platform {
 public:
  static constexpr const char* log_path = "C:\\RUNLATCH.LOG";

  // Machine state a test sets up and inspects.
  std::map<std::string, FakeFile> files;
  bool log_folder_exists = true;
  std::string typed = "";
  std::vector<CalendarDate> dates{{2026, 12, 22}};  // one per call; the last repeats
  std::size_t date_calls = 0;
  bool console_output = false;
  bool console_input = false;
  std::vector<std::string> environment_entries;
  std::optional<FatalMessage> refuse_start;
  bool string_storage = true;
  std::size_t offered_line_storage = 32767;  // characters a line read may hold

  std::optional<Failure> open_failure;      // every open fails so
  std::optional<Injected> open_failure_at;  // one open fails, counted per machine
  std::optional<Failure> create_failure;
  std::optional<Injected> read_failure;  // reads counted per run
  std::size_t read_limit = 0;            // when set, no read gives more bytes
  std::size_t input_block = 512;         // what the host asks a text file's reads for
  std::optional<Injected> write_failure;
  std::optional<Injected> seek_failure;
  std::optional<Injected> close_failure;
  std::optional<std::size_t> disk_space;  // bytes that still fit
  bool file_locks = true;                 // whether the machine has advisory locks
  // What the tries at a lock answer, one per try, in order; once they are
  // used up, every try takes the lock.
  std::vector<LockAttempt> lock_attempts;
  std::optional<Failure> lock_open_failure;  // every open for the lock fails so
  std::optional<Injected> commit_failure;    // commits counted per machine
  std::vector<Meanwhile> meanwhile;
  LaunchOutcome launch_outcome = LaunchOutcome::finished;
  std::function<void()> while_child_runs;

  // What the program did.
  std::string standard_output;
  std::string direct_output;  // reports, prompts and fatal messages
  std::string display;        // "<clear>" marks a clear, "\n" a line end
  int keys_waited = 0;
  std::vector<std::pair<std::string, std::string>> launched;  // path, command
  std::vector<std::size_t> read_sizes;                        // sizes asked for
  std::vector<std::size_t> write_sizes;
  std::string written;  // every byte handed to a write, stored or not
  int open_handles = 0;
  int opens = 0;
  bool break_disabled = false;
  bool break_restored = false;
  // One letter per step that matters for order: B break saved and off,
  // D date taken, A/I open for read-write/read, C create, W write, F the
  // file put on the disk (commit), X close, K lock taken, U a handle for
  // the lock closed (the lock given back), L interpreter run, b break put
  // back, E exit.
  std::string events;
  struct Commit {
    std::string path;
    bool created;
    int file;  // the committed file's number
  };
  std::vector<Commit> commits;
  int same_file_asks = 0;  // calls of is_same_file
  bool lock_held = false;  // the run log's lock, now
  int locks_taken = 0;
  int lock_tries = 0;
  int lock_opens = 0;
  int lock_handles = 0;        // handles opened for the lock and not yet closed
  int opens_before_lock = -1;  // opens of the log when the lock was taken
  bool lock_held_at_launch = false;
  FileHandle lock_handle = no_file;  // the handle the lock was last taken on
  // The clock, moved on only by the sleeps, and the sleeps asked for.
  std::uint64_t clock_ms = 1000000;
  std::vector<std::uint32_t> sleeps;
  // The most a sleep moves the clock on, as for a host whose sleeps end
  // early.
  std::uint32_t longest_sleep = 0xFFFFFFFF;
  // The clock when the input was made ready for the key, and when it was read.
  std::optional<std::uint64_t> key_wait_prepared_at;
  std::optional<std::uint64_t> key_read_at;

  std::optional<FatalMessage> start_up() override { return refuse_start; }
  bool string_storage_available() override { return string_storage; }
  std::size_t line_storage() override { return offered_line_storage; }
  HelpSpellings help_spellings() override { return help; }
  HelpSpellings help{};  // none, as on DOS
  std::string command_line() override { return typed; }
  bool hands_over_command_as_typed() override { return as_typed; }
  bool as_typed = false;
  bool command_line_is_utf8() override { return utf8; }
  bool utf8 = false;
  CalendarDate today() override;

  std::string run_log_folder() override {
    ++folder_asked;
    return log_folder;
  }
  int folder_asked = 0;
  std::string log_folder = "C:\\";
  PathRules path_rules() override { return {'\\', "\\/"}; }
  OpenResult open_file(const std::string& path, OpenAccess access) override;
  OpenResult create_file(const std::string& path) override;
  TransferResult read_file(FileHandle file, char* buffer, std::size_t size) override;
  std::size_t input_block_size() override { return input_block; }
  TransferResult write_file(FileHandle file, const char* bytes, std::size_t size) override;
  SeekResult seek_file(FileHandle file, std::uint64_t offset, SeekFrom from) override;
  Failure close_file(FileHandle file) override;
  bool has_file_locks() override { return file_locks; }
  OpenResult open_lock_file(const std::string& path) override;
  LockAttempt try_lock_file(FileHandle file) override;
  bool is_file_at(FileHandle file, const std::string& path) override;
  void close_lock_file(FileHandle file) override;
  Failure commit_file(FileHandle file, const std::string& path, bool created) override;
  bool is_same_file(FileHandle one, FileHandle other) override;
  std::uint64_t monotonic_ms() override { return clock_ms; }
  void sleep_ms(std::uint32_t milliseconds) override;

  bool is_console(StandardHandle handle) override;
  void write_output(std::string_view bytes) override;
  void write_output_unchecked(std::string_view bytes) override;
  void clear_display() override;
  void write_display(std::string_view bytes) override;
  void end_display_line() override;
  void prepare_key_wait() override { key_wait_prepared_at = clock_ms; }
  void read_key() override;
  bool console_is_seen() override { return console_seen; }
  bool console_seen = true;

  void save_break_setting_and_disable() override;
  void restore_break_setting() override;

  bool environment_entry(std::size_t index, std::string_view& entry) override;
  bool names_ignore_case = false;
  bool environment_names_ignore_case() override { return names_ignore_case; }
  const std::string& default_interpreter() override { return default_interpreter_; }
  LaunchOutcome run_interpreter(const std::string& path, std::string_view command,
                                bool output_is_console) override;
  std::optional<bool> launched_with_console_output;

  std::uint16_t segment = 0x1A2B;
  std::uint16_t report_segment() override { return segment; }
  [[noreturn]] void exit_process(int code) override;

  // What other programs do to files, open ones included: the file deleted
  // (it lives on, nameless, while open), renamed, or renamed away and a new
  // file with the bytes put at its name.
  void delete_file(const std::string& path);
  void rename_file(const std::string& from, const std::string& to);
  void replace_file(const std::string& path, const std::string& bytes);
  // The bytes of a file by its number, wherever it is now.
  const std::string& file_bytes(int id);

  // The run log's bytes, or nullopt when it does not exist.
  std::optional<std::string> log() const;

  // The run-time error report this machine shows for the message at the
  // step ("0307"): CR LF, the message, its address at this code segment,
  // CR LF.
  std::string report(std::string_view message, std::string_view step) const;

 private:
  struct Open {
    int file;  // its number
    std::uint64_t position = 0;
    bool writable = false;
  };
  static bool strikes(std::optional<Injected>& injected, int& calls);
  // Runs what happens meanwhile before the call, and notes the call.
  void call(char letter);
  FakeFile& file(int id);
  int file_of(FileHandle handle) const;

  const std::string default_interpreter_ = "\\COMMAND.COM";
  std::map<FileHandle, Open> open_;
  std::map<FileHandle, int> lock_files_;  // the number of the file each has open
  std::map<int, FakeFile> nameless_;      // deleted while open
  std::map<char, int> calls_;
  FileHandle next_handle_ = 5;
  int opens_ = 0, reads_ = 0, writes_ = 0, seeks_ = 0, closes_ = 0, commits_ = 0;
};

// Runs the program on the fake from start-up to its end; returns the exit
// code.
int run_program(FakePlatform& platform);

}  // namespace runlatch
