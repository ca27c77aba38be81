// The machine on Linux and other POSIX systems.
//
// No counterpart here, and so absent: the DOS version check, the program's
// memory block and the memory lent to the command, interrupt vectors and
// the critical-error handler (device errors arrive as errno values), and
// the BIOS cursor handling around the command.
#pragma once

#include <csignal>
#include <optional>
#include <string>

#include "platform/posix/local_date.h"
#include "runtime/platform.h"

namespace runlatch {

class PosixPlatform final : public Platform {
 public:
  static constexpr std::size_t input_block = 64 * 1024;

  PosixPlatform(int argc, char** argv);

  std::optional<FatalMessage> start_up() override;
  // What Linux users type for help: --help, -h and --version.
  HelpSpellings help_spellings() override;
  std::string command_line() override;
  // Commands and file names are case-sensitive here.
  bool hands_over_command_as_typed() override { return true; }
  CalendarDate today() override;

  std::string run_log_folder() override;
  PathRules path_rules() override { return {'/', "/"}; }
  OpenResult open_file(const std::string& path, OpenAccess access) override;
  OpenResult create_file(const std::string& path) override;
  TransferResult read_file(FileHandle file, char* buffer, std::size_t size) override;
  // Fewer, larger reads: the scan of a long run log is bound by them.
  std::size_t input_block_size() override { return input_block; }
  TransferResult write_file(FileHandle file, const char* bytes, std::size_t size) override;
  SeekResult seek_file(FileHandle file, std::uint64_t offset, SeekFrom from) override;
  Failure close_file(FileHandle file) override;
  Failure commit_file(FileHandle file, const std::string& path, bool created) override;
  bool is_same_file(FileHandle one, FileHandle other) override;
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

  void save_break_setting_and_disable() override;
  void restore_break_setting() override;

  bool environment_entry(std::size_t index, std::string_view& entry) override;
  bool environment_names_ignore_case() override { return false; }
  const std::string& default_interpreter() override { return default_interpreter_; }
  LaunchOutcome run_interpreter(const std::string& path, std::string_view command,
                                bool output_is_console) override;

  std::uint16_t report_segment() override { return 0; }
  [[noreturn]] void exit_process(int code) override;

 private:
  int display();

  int argc_;
  char** argv_;
  const std::string default_interpreter_ = "/bin/sh";
  int display_ = -2;                // not looked for yet
  bool key_wait_terminal_ = false;  // whether the key wait found a terminal
  LocalDateCache local_date_;
  struct sigaction saved_interrupt_ {};
  struct sigaction saved_broken_pipe_ {};
  bool broken_pipe_saved_ = false;
  bool interrupt_saved_ = false;
};

}  // namespace runlatch
