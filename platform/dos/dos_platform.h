// The machine under DOS 2.10 and later, service by service.
//
// Around the program's own steps: its divide-error, overflow and
// critical-error handlers (machine.h), break checking off, the display
// state found at start; around a launched command each is handed back and
// taken anew. Break checking is off whenever a handler of the program's own
// is in a vector, so that a Ctrl-C never ends the program with one there.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/dos/display.h"
#include "platform/dos/machine.h"
#include "platform/dos/tick_clock.h"
#include "runtime/platform.h"

namespace runlatch::dos {

class DosPlatform final : public Platform {
 public:
  DosPlatform();

  std::optional<FatalMessage> start_up() override;
  bool string_storage_available() override;
  std::size_t line_storage() override;

  std::string command_line() override;
  // DOS commands are typed in any case and stored in capitals.
  bool hands_over_command_as_typed() override { return false; }
  CalendarDate today() override;

  // The root folder of drive C.
  std::string run_log_folder() override { return "C:\\"; }
  PathRules path_rules() override { return {'\\', "\\/"}; }
  OpenResult open_file(const std::string& path, OpenAccess access) override;
  OpenResult create_file(const std::string& path) override;
  TransferResult read_file(FileHandle file, char* buffer, std::size_t size) override;
  TransferResult write_file(FileHandle file, const char* bytes, std::size_t size) override;
  SeekResult seek_file(FileHandle file, std::uint64_t offset, SeekFrom from) override;
  Failure close_file(FileHandle file) override;
  // commit_file has nothing to do: closing the log writes the record and
  // its directory entry out, and the launch resets the disk (0Dh) before
  // the command starts, which empties the buffers of DOS and of a disk
  // cache that delays its writes.
  // DOS has no advisory locks (the run log is opened without sharing
  // bits): has_file_locks() stays false.

  // The BIOS timer's tick count, 18.2 ticks a second, and the timer chip
  // where the count stands still (tick_clock.h).
  std::uint64_t monotonic_ms() override;
  // DOS has no sleep: the caller's clock is read again at once.
  void sleep_ms(std::uint32_t) override {}

  bool is_console(StandardHandle handle) override;
  void write_output(std::string_view bytes) override;
  void write_output_unchecked(std::string_view bytes) override;
  void clear_display() override { display_.clear(); }
  void write_display(std::string_view bytes) override { display_.write(bytes); }
  void end_display_line() override { display_.end_line(); }
  void restore_display() override { display_.restore_state(); }
  void read_key() override;

  void save_break_setting_and_disable() override;
  void restore_break_setting() override;

  bool environment_entry(std::size_t index, std::string_view& entry) override;
  bool environment_names_ignore_case() override { return false; }
  const std::string& default_interpreter() override { return default_interpreter_; }
  LaunchOutcome run_interpreter(const std::string& path, std::string_view command,
                                bool output_is_console) override;

  // The code segment, as the DOS program's reports show it.
  std::uint16_t report_segment() override { return static_cast<std::uint16_t>(psp_ + 0x10); }
  [[noreturn]] void exit_process(int code) override;

 private:
  // The failure of the DOS call that just set the carry flag with `code`.
  Failure last_failure(std::uint16_t code, bool creating = false);
  bool extended_errors() const { return version_ >= 0x0300; }
  // The memory block of the program, in paragraphs, and the heap's room.
  bool resize_block(std::uint16_t paragraphs, std::uint16_t& error, std::uint16_t& largest);
  // Opening and creating keep the program's files off the standard
  // handles; the plugs are a bit for each standard handle taken meanwhile.
  OpenResult open_or_create(std::uint16_t function, const std::string& path);
  std::uint8_t plug_standard_handles();
  void unplug_standard_handles(std::uint8_t plugs);
  struct CommandFrame;
  // What the launch works out before it gives memory back: the tail, the
  // interpreter's path where the program keeps it, and the paragraphs the
  // block keeps; then the disk reset that writes out what DOS and a disk
  // cache still hold. False, with the outcome, when the heap is found
  // broken.
  bool prepare_command(CommandFrame& frame, const std::string& path, std::string_view command,
                       LaunchOutcome& refused);

  std::uint16_t psp_;
  std::uint16_t environment_;
  std::uint16_t version_ = 0;  // major in the high byte
  std::uint16_t block_paragraphs_ = 0x1000;
  // Break checking read and switched off; put back by the end.
  void take_break_setting();
  std::uint8_t saved_break_ = 0;
  bool break_taken_ = false;
  const std::string default_interpreter_ = "\\COMMAND.COM";
  std::size_t entry_index_ = 0;   // the entry after the one last asked for
  std::uint16_t entry_next_ = 0;  // and where it starts
  Display display_;
  Vectors vectors_;
  TickClock clock_;
};

}  // namespace runlatch::dos
