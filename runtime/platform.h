// The machine as the core sees it. Every host (POSIX now, Windows and DOS
// later) implements this interface in its own folder; the core includes
// nothing else of the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace runlatch {

// How an operation on the machine failed, in the terms the run-time error
// tables are written in. Each host turns its own error codes into these.
// One byte, as it sits in the error tables and in every result.
enum class Failure : std::uint8_t {
  none,
  file_not_found,
  path_not_found,
  access_denied,
  no_free_handle,
  sharing_violation,
  lock_violation,
  folder_full,  // a creation refused because the folder has no free entry
  not_enough_memory,
  // Critical device errors.
  write_protected,
  unknown_unit,
  drive_not_ready,
  unknown_media,
  write_fault,
  device_error,  // any other critical device error
  other,
};

// Wide enough for any host's handle: a descriptor, a Windows HANDLE, a DOS
// handle number.
using FileHandle = std::intptr_t;
inline constexpr FileHandle no_file = -1;

enum class OpenAccess { read_only, read_write };

struct OpenResult {
  FileHandle handle = no_file;
  Failure failure = Failure::none;
};

struct TransferResult {
  std::size_t count = 0;  // bytes moved; a short write means the disk is full
  Failure failure = Failure::none;
};

struct SeekResult {
  std::uint64_t position = 0;
  Failure failure = Failure::none;
};

enum class SeekFrom { start, end };

struct CalendarDate {
  int year = 0;
  int month = 0;  // 1-12
  int day = 0;    // 1-31
};

enum class StandardHandle { input, output };

// What a host's own spelling of a call for help asks for.
enum class HelpRequest {
  usage_screen,  // the usage screen, as "?" shows it
  version,       // one line: "runlatch" and the program's version
};

struct HelpSpelling {
  std::string_view tail;  // the whole tail, in the letter case shown
  HelpRequest request;
};

// The spellings a host's users type for help beyond "?", and the line end of
// the version line. None by default: every other tail keeps the tail rules.
struct HelpSpellings {
  const HelpSpelling* spellings = nullptr;
  std::size_t count = 0;
  std::string_view version_line_end;
};

// What came of starting the command interpreter and waiting for it.
enum class LaunchOutcome {
  finished,            // it ran and ended, whatever its own exit code
  not_enough_memory,   // it could not be started for lack of memory
  cannot_start,        // it could not be started for any other reason
  memory_arena_error,  // the host's memory chain was found damaged
  far_heap_corrupt,    // the host could not lend or take back memory
};

// The fatal messages a host can ask for at start.
enum class FatalMessage { dos_version, memory_arena, far_heap };

class Platform {
 public:
  // The host's own start-up steps and checks (on DOS the version, the
  // handlers and the memory block; on POSIX the broken pipe signal). True,
  // with the fatal message to show, when the program may not run.
  virtual bool start_up_refused(FatalMessage& message) = 0;
  // Whether the program's strings have room. DOS keeps them in the data
  // segment, which may be too small; other hosts have no such limit.
  virtual bool string_storage_available() { return true; }
  // How many characters one line read from a text file may hold, taken
  // once when the file is opened for input. A host with little memory
  // offers less than the longest line a text file can hold.
  virtual std::size_t line_storage() { return 32767; }

  // The text typed behind the program's name, as the host hands it over.
  virtual std::string command_line() = 0;
  // Whether the command goes to the interpreter as it was typed. The run
  // log and the run gate keep capitals on every host; DOS hands the command
  // over in capitals too, other hosts as the user typed it.
  virtual bool hands_over_command_as_typed() = 0;
  // Tails that no date can be, which this host's users type out of habit
  // (--help on Linux, /? on Windows). A host whose batch files rely on
  // every tail behaving as the tail rules say declares none.
  virtual HelpSpellings help_spellings() { return {}; }

  virtual CalendarDate today() = 0;

  // Files.
  // The run log's path, worked out once by the host; empty when the host
  // has no folder for it (every open then fails with path not found).
  virtual const std::string& run_log_path() = 0;
  virtual OpenResult open_file(const std::string& path, OpenAccess access) = 0;
  // Creates a new, empty, normal file; never shortens an existing one.
  virtual OpenResult create_file(const std::string& path) = 0;
  virtual TransferResult read_file(FileHandle file, char* buffer, std::size_t size) = 0;
  // How many bytes one read of a text file's input asks for. 512 unless a
  // host reads faster in larger blocks; what a program sees is the same.
  virtual std::size_t input_block_size() { return 512; }
  virtual TransferResult write_file(FileHandle file, const char* bytes, std::size_t size) = 0;
  virtual SeekResult seek_file(FileHandle file, std::uint64_t offset, SeekFrom from) = 0;
  virtual Failure close_file(FileHandle file) = 0;
  // An exclusive advisory lock on the existing run log, on a handle of its
  // own, so that copies of the program started together test and record a
  // command one after the other. Waits a bounded time for another holder;
  // a lock still held after that is Failure::lock_violation. Hosts without
  // advisory locks (and files on which the host cannot lock) take nothing
  // and return Failure::none. The handle is never inherited by a command.
  virtual Failure lock_run_log(const std::string& path) = 0;
  // Gives the lock back; nothing happens when none is held.
  virtual void unlock_run_log() = 0;

  // Console.
  virtual bool is_console(StandardHandle handle) = 0;
  // Standard output; a refused write is ignored.
  virtual void write_standard_output(std::string_view bytes) = 0;
  // Standard output, unbuffered and past any other output, for reports.
  virtual void write_direct(std::string_view bytes) = 0;
  // The display: cleared to blanks with the cursor at its top-left corner;
  // text written at the cursor; a line end to column 1 of the next row.
  virtual void clear_display() = 0;
  virtual void write_display(std::string_view bytes) = 0;
  virtual void end_display_line() = 0;
  // The end's display step: a host whose launched commands share the
  // program's screen puts back what the program changed there (on DOS the
  // video mode, the cursor's place and shape) when it changed anything.
  // Other hosts have nothing to put back.
  virtual void restore_display() {}
  // A brief pause, then every key typed so far discarded, then one key read
  // without echo and without break checking.
  virtual void wait_for_key() = 0;

  // Break checking: saved and switched off at start, put back at the end.
  virtual void save_break_setting_and_disable() = 0;
  virtual void restore_break_setting() = 0;

  // The environment entry at the index (from 0), as "NAME=value", valid
  // until the next call; false past the last entry.
  virtual bool environment_entry(std::size_t index, std::string_view& entry) = 0;
  // The interpreter run when the environment names none, worked out once.
  virtual const std::string& default_interpreter() = 0;
  // Runs the command through the interpreter at the path, with the caller's
  // environment, under the break setting found at start, and waits for it.
  virtual LaunchOutcome run_interpreter(const std::string& path, std::string_view command) = 0;

  // The four digits shown in front of the step number of a report.
  virtual std::uint16_t code_segment() = 0;

  // Ends the process with the exit code. This is where a host undoes what
  // its start-up changed (on DOS the vectors, the memory block and the
  // display); it never returns.
  [[noreturn]] virtual void exit_process(int code) = 0;

 protected:
  ~Platform() = default;
};

}  // namespace runlatch
