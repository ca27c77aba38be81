// The machine on Windows (and under wine), through the Win32 API.
//
// No counterpart here, and so absent: the DOS version check, the program's
// memory block and the memory lent to the command, interrupt vectors (the
// critical-error handler becomes the process's error mode), and the BIOS
// cursor handling around the command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/platform.h"

namespace runlatch {

class WindowsPlatform final : public Platform {
 public:
  WindowsPlatform();

  std::optional<FatalMessage> start_up() override;
  // What Windows users type for help: /?, -? and --version.
  HelpSpellings help_spellings() override;
  std::string command_line() override;
  // Many Windows programs take their arguments in a given letter case.
  bool hands_over_command_as_typed() override { return true; }
  // UTF-16 on Windows, carried as UTF-8.
  bool command_line_is_utf8() override { return true; }
  CalendarDate today() override;

  std::string run_log_folder() override;
  PathRules path_rules() override { return {'\\', "\\/"}; }
  OpenResult open_file(const std::string& path, OpenAccess access) override;
  OpenResult create_file(const std::string& path) override;
  TransferResult read_file(FileHandle file, char* buffer, std::size_t size) override;
  TransferResult write_file(FileHandle file, const char* bytes, std::size_t size) override;
  SeekResult seek_file(FileHandle file, std::uint64_t offset, SeekFrom from) override;
  Failure commit_file(FileHandle file, const std::string& path, bool created) override;
  Failure close_file(FileHandle file) override;
  bool is_same_file(FileHandle a, FileHandle b) override;
  bool has_file_locks() override { return true; }
  OpenResult open_lock_file(const std::string& path) override;
  LockAttempt try_lock_file(FileHandle file) override;
  bool is_file_at(FileHandle file, const std::string& path) override;
  void close_lock_file(FileHandle file) override;
  std::uint64_t monotonic_ms() override;
  void sleep_ms(std::uint32_t milliseconds) override;

  bool is_console(StandardHandle handle) override;
  void write_output(std::string_view bytes) override;
  void clear_display() override;
  void write_display(std::string_view bytes) override;
  void end_display_line() override;
  void prepare_key_wait() override;
  void read_key() override;
  bool console_is_seen() override;

  void save_break_setting_and_disable() override;
  void restore_break_setting() override;

  bool environment_entry(std::size_t index, std::string_view& entry) override;
  // Windows names are found in any letter case; the system spells the
  // interpreter's ComSpec.
  bool environment_names_ignore_case() override { return true; }
  const std::string& default_interpreter() override;
  LaunchOutcome run_interpreter(const std::string& path, std::string_view command,
                                bool output_is_console) override;

  std::uint16_t report_segment() override { return 0; }
  [[noreturn]] void exit_process(int code) override;

 private:
  void* display();
  void write_console(const std::u16string& text);

  std::string default_interpreter_;
  std::vector<std::string> environment_;
  bool environment_read_ = false;
  void* display_ = nullptr;  // the console screen buffer; none yet
  bool display_looked_for_ = false;
  bool lock_held_ = false;           // the lock, taken on the handle opened for it
  bool mark_held_ = false;           // and the holder's mark on it
  std::uint64_t mark_ = 0;           // the mark this copy holds
  std::uint16_t last_turn_ = 0;      // the value drawn for its last turn
  std::uint64_t holder_seen_ = 0;    // the holder a waiting copy read last
  unsigned long key_wait_mode_ = 0;  // the input's mode as the key wait found it
  bool key_wait_console_ = false;
  unsigned error_mode_found_ = 0;
  bool error_mode_set_ = false;
  bool break_handler_set_ = false;
};

}  // namespace runlatch
