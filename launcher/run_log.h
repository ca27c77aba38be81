// The run log: one record line per launched command, each today's date
// string, one blank and the command field.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "launcher/text_file.h"
#include "runtime/run_time.h"

namespace runlatch {

// The run log's path: its name in the folder the host gives, joined by the
// host's rules; empty when the host has no folder for it.
std::string run_log_path(Platform& platform);

// Creates the run log, empty, when it is missing; never changes it.
// Whether this call made it.
bool ensure_run_log(RunTime& run_time, OpenFileTable& files, const std::string& path);

// How long a copy waits for one holder of the run log's lock: another copy
// holds it for a few milliseconds, or for one scan of a long log; one
// holder still there after this long is some other program. The wait goes
// on as long as the holder changes, and tries again at this interval.
inline constexpr std::uint64_t lock_wait_ms = 3000;
inline constexpr std::uint32_t lock_retry_ms = 5;

// A turn on the run log is ensure_run_log, the lock, the search for today's
// record and the record's append, all on the one file the turn locked.
// Where the log's path comes to name another file or none while a turn
// holds the lock (the log deleted, renamed away or replaced), the turn
// gives the lock back and starts over on what the path names then, as a
// copy started after that change would. A log changed under the turns this
// many times in a row ends as a lock held past the wait does.
inline constexpr int run_log_turns = 8;

// Takes an exclusive lock on the existing file at the path, on a handle of
// its own (`held`), waiting for other holders as above; a lock still held
// by one after that is Failure::lock_violation. Where the host or the
// file's file system cannot lock, the file is used without the lock
// (`held` is no_file). `lost`: the path names no file, or the lock was got
// on a file no longer at the path; nothing is held then.
Failure lock_file(Platform& platform, const std::string& path, FileHandle& held, bool& lost);

// Takes the lock on the run log that keeps simultaneous copies of the
// program apart, from the first look at the log until its record is found
// or written; another program holding it past the wait is run-time error 70.
// False when the log was lost (as above): the turn starts over.
bool lock_run_log(RunTime& run_time, OpenFileTable& files, const std::string& path);
// Gives the lock back, before the command runs.
void unlock_run_log(OpenFileTable& files);

// Whether the run log holds a record of today for the command. While the
// lock is held, a log that is not the locked file is not read: `lost` says
// so, and no record is found.
bool find_run_record(RunTime& run_time, OpenFileTable& files, const std::string& path,
                     std::string_view command, bool& lost);
bool find_run_record(RunTime& run_time, OpenFileTable& files, const std::string& path,
                     std::string_view command);

// Appends today's record of the command, has it put on the disk (`created`:
// this turn made the log) and closes the run log. False, with the log
// lost, where the file at the path is not the locked one: when it is
// opened, or once the record is on the disk (the log was moved away while
// the record was written).
bool append_run_record(RunTime& run_time, OpenFileTable& files, const std::string& path,
                       std::string_view command, bool created = false);

// Whether a line read from the run log is a record of today for the command:
// its first ten characters are today's date and the characters from column
// 12 on, as many as the command has, are the command.
bool is_record_of_today(std::string_view line, std::string_view today, std::string_view command);
// The half of that test that needs no date: whether the characters from
// column 12 on, as many as the command has, are the command.
bool has_command_part(std::string_view line, std::string_view command);

}  // namespace runlatch
