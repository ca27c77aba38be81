// The machine as the core sees it. Every host (POSIX, Windows, DOS)
// implements this interface in its own folder; the core includes nothing
// else of the host. The rules that every host shares (how long the lock is
// waited for, how long the return prompt pauses, where the run log lies in
// the host's folder, which environment entry names the interpreter) are
// the core's: a host answers small questions and does single steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/limits.h"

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
  finished,              // it ran and ended, whatever its own exit code
  not_enough_memory,     // it could not be started for lack of memory
  cannot_start,          // it could not be started for any other reason
  memory_chain_damaged,  // the host's chain of memory blocks was found damaged
  memory_not_returned,   // the host could not lend memory or take it back
};

// The fatal messages a host can ask for at start, named for their texts.
enum class FatalMessage { dos_version, memory_arena, far_heap };

// How the host writes a path: the separator it puts between a folder and a
// name, and every character it takes for one.
struct PathRules {
  char separator = '/';
  std::string_view separators = "/";
};

// One try at an exclusive lock on an open file.
enum class LockState : std::uint8_t {
  locked,       // this handle holds it now
  busy,         // another handle holds it
  unsupported,  // the file's file system cannot lock
  failed,
};

struct LockAttempt {
  LockState state = LockState::failed;
  // While busy: who holds it, as the holder's mark names it; 0 where no
  // mark can be read.
  std::uint64_t holder = 0;
  Failure failure = Failure::none;  // when failed
};

class Platform {
 public:
  // The host's own start-up steps and checks (on DOS the version, the
  // handlers and the memory block; on POSIX the broken pipe signal). The
  // fatal message to show when they refuse to let the program run, else
  // nothing.
  virtual std::optional<FatalMessage> start_up() = 0;
  // Whether the program's strings have room. DOS keeps them in the data
  // segment, which may be too small; other hosts have no such limit.
  virtual bool string_storage_available() { return true; }
  // How many characters one line read from a text file may hold, taken
  // once when the file is opened for input. A host with little memory
  // offers less than the longest line a text file can hold.
  virtual std::size_t line_storage() { return max_line_length; }

  // Tails that no date can be, which this host's users type out of habit
  // (--help on Linux, /? on Windows). A host whose batch files rely on
  // every tail behaving as the tail rules say declares none.
  virtual HelpSpellings help_spellings() { return {}; }

  // The text typed behind the program's name, as the host hands it over.
  virtual std::string command_line() = 0;
  // Whether the command goes to the interpreter as it was typed. The run
  // log and the run gate keep capitals on every host; DOS hands the command
  // over in capitals too, other hosts as the user typed it.
  virtual bool hands_over_command_as_typed() = 0;
  // Whether the command line comes as UTF-8 text (an unpaired UTF-16
  // surrogate in its three-byte form), whose columns and length are counted
  // in characters: column 11 is then one character of any width, and the
  // launch's limit counts characters. The run log and the run gate take
  // each unpaired surrogate as U+FFFD, so that every record is UTF-8.
  // Other hosts hand over bytes, and count bytes.
  virtual bool command_line_is_utf8() { return false; }

  virtual CalendarDate today() = 0;

  // Files.
  // The folder that holds the run log, as a path of the host's; empty when
  // the host has none for it (every open of the log then fails with path
  // not found). Asked once a run.
  virtual std::string run_log_folder() = 0;
  virtual PathRules path_rules() = 0;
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
  // Puts what was written to the open file on the disk, so that a power cut
  // from now on cannot take it back; `created` says that this run made the
  // file, whose name in its folder must then reach the disk too. Asked only
  // after the record is written, before the command runs. A failure is
  // that of a write (the disk full, a device error); a file that by its
  // nature cannot be put on a disk is not one. No room left on the disk
  // answers Failure::folder_full, as the hosts' error tables name it, which
  // the core reports as a full disk. A host whose closing of a file writes
  // it out, and which empties the system's caches before the command
  // starts (DOS), has nothing to do here.
  virtual Failure commit_file(FileHandle, const std::string& /*path*/, bool /*created*/) {
    return Failure::none;
  }
  // Whether two open handles are the same file (on POSIX the device and
  // the inode; on Windows the volume's serial number and the file index).
  // Asked only while the run log's lock is held, of the lock's handle and
  // of the log opened by its path. A host with one user of a file at a
  // time (DOS) says yes.
  virtual bool is_same_file(FileHandle, FileHandle) { return true; }

  // Advisory locks, with which copies of the program started together take
  // turns on the run log; the core waits for them. A host without them
  // (DOS) answers false and is never asked the rest.
  virtual bool has_file_locks() { return false; }
  // Opens the existing file at the path for its lock alone, on a handle of
  // its own that no command inherits; fails as open_file would.
  virtual OpenResult open_lock_file(const std::string&) { return {no_file, Failure::other}; }
  // Tries once, without waiting, to lock the file exclusively; the lock
  // stands in the way of no read or write. When it is taken, the handle is
  // marked as the holder's for others who try.
  virtual LockAttempt try_lock_file(FileHandle) { return {LockState::unsupported}; }
  // Whether the open file is still the file at the path (it may have been
  // deleted, or replaced by another).
  virtual bool is_file_at(FileHandle, const std::string&) { return true; }
  // Gives back the lock and the mark the handle holds, if any, and closes it.
  virtual void close_lock_file(FileHandle) {}

  // Time, for the waits of the core: a clock in milliseconds that never
  // goes back (its start is any moment), and a pause of about that long
  // that may end early. A host whose clock ticks more coarsely counts
  // whole ticks.
  virtual std::uint64_t monotonic_ms() = 0;
  virtual void sleep_ms(std::uint32_t milliseconds) = 0;

  // Console.
  virtual bool is_console(StandardHandle handle) = 0;
  // Standard output; a refused write is ignored.
  virtual void write_output(std::string_view bytes) = 0;
  // Standard output for the texts of the end (reports, the return prompt,
  // fatal messages): unbuffered, with no break checking that could cut the
  // end short (on DOS, function 06h one byte at a time). Hosts whose
  // output checks for nothing write it as write_output does.
  virtual void write_output_unchecked(std::string_view bytes) { write_output(bytes); }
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
  // The return prompt's key, in two steps around the core's pause: first
  // the input made ready for one key without echo and without break
  // checking (where the host has such modes), then every key typed so far
  // discarded, one key read, and the input put back as it was.
  virtual void prepare_key_wait() {}
  virtual void read_key() = 0;
  // Whether anyone can see the console to answer the return prompt, asked
  // only when the prompt would be shown. A host whose consoles may be out
  // of every user's sight (on Windows a scheduled task's, a hidden
  // window's) says no there, and the program ends after its report.
  virtual bool console_is_seen() { return true; }

  // Break checking: saved and switched off at start, put back at the end.
  virtual void save_break_setting_and_disable() = 0;
  virtual void restore_break_setting() = 0;

  // The environment entry at the index (from 0), as "NAME=value", valid
  // until the next call; false past the last entry.
  virtual bool environment_entry(std::size_t index, std::string_view& entry) = 0;
  // Whether environment names match regardless of letter case (a-z and
  // A-Z), as the host's own lookups match them.
  virtual bool environment_names_ignore_case() = 0;
  // The interpreter run when the environment names none, worked out once.
  virtual const std::string& default_interpreter() = 0;
  // Runs the command through the interpreter at the path, with the caller's
  // environment, under the break setting found at start, and waits for it.
  // `output_is_console`: whether standard output was the console at start
  // (a host whose commands write on the program's screen puts the cursor
  // on a line of its own after one when it is).
  virtual LaunchOutcome run_interpreter(const std::string& path, std::string_view command,
                                        bool output_is_console) = 0;

  // The four hex digits in front of the step number in a report's address:
  // the program's code segment on DOS, a fixed value on hosts without
  // segments.
  virtual std::uint16_t report_segment() = 0;

  // Ends the process with the exit code. This is where a host undoes what
  // its start-up changed (on DOS the vectors, the memory block and the
  // display); it never returns.
  [[noreturn]] virtual void exit_process(int code) = 0;

 protected:
  ~Platform() = default;
};

}  // namespace runlatch
