// The machine on Windows (and under wine), through the Win32 API.
//
// No counterpart here, and so absent: the DOS version check, the program's
// memory block and the memory lent to the command, interrupt vectors (the
// critical-error handler becomes the process's error mode), and the BIOS
// cursor handling around the command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/platform.h"

namespace runlatch {

class WindowsPlatform final : public Platform {
 public:
  WindowsPlatform();

  bool start_up_refused(FatalMessage& message) override;
  std::string command_line() override;
  // Many Windows programs take their arguments in a given letter case.
  bool hands_over_command_as_typed() override { return true; }
  // What Windows users type for help: /?, -? and --version.
  HelpSpellings help_spellings() override;
  CalendarDate today() override;

  const std::string& run_log_path() override;
  OpenResult open_file(const std::string& path, OpenAccess access) override;
  OpenResult create_file(const std::string& path) override;
  TransferResult read_file(FileHandle file, char* buffer, std::size_t size) override;
  TransferResult write_file(FileHandle file, const char* bytes, std::size_t size) override;
  SeekResult seek_file(FileHandle file, std::uint64_t offset, SeekFrom from) override;
  Failure close_file(FileHandle file) override;
  Failure lock_run_log(const std::string& path) override;
  void unlock_run_log() override;

  bool is_console(StandardHandle handle) override;
  void write_standard_output(std::string_view bytes) override;
  void write_direct(std::string_view bytes) override;
  void clear_display() override;
  void write_display(std::string_view bytes) override;
  void end_display_line() override;
  void wait_for_key() override;

  void save_break_setting_and_disable() override;
  void restore_break_setting() override;

  bool environment_entry(std::size_t index, std::string_view& entry) override;
  const std::string& default_interpreter() override;
  LaunchOutcome run_interpreter(const std::string& path, std::string_view command) override;

  std::uint16_t code_segment() override { return 0; }
  [[noreturn]] void exit_process(int code) override;

 private:
  void* display();
  void write_console(const std::u16string& text);

  std::string run_log_path_;
  bool run_log_path_known_ = false;
  std::string default_interpreter_;
  std::vector<std::string> environment_;
  bool environment_read_ = false;
  void* display_ = nullptr;  // the console screen buffer; none yet
  bool display_looked_for_ = false;
  void* lock_ = nullptr;  // the run log's lock, on a handle of its own
  unsigned error_mode_found_ = 0;
  bool error_mode_set_ = false;
  bool break_handler_set_ = false;
};

}  // namespace runlatch
