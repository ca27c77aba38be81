#include "launcher/run_log.h"

#include <cstring>
#include <string>

#include "launcher/fields.h"
#include "launcher/line_scan.h"

namespace runlatch {
namespace {

// Between a record's date and its command.
constexpr std::string_view record_blank = " ";

// Whether the text starts with the prefix.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::memcmp(text.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace

bool has_command_part(std::string_view line, std::string_view command) {
  return line.size() >= command_column - 1 + command.size() &&
         std::memcmp(line.data() + command_column - 1, command.data(), command.size()) == 0;
}

bool is_record_of_today(std::string_view line, std::string_view today, std::string_view command) {
  return starts_with(line, today) && has_command_part(line, command);
}

std::string run_log_path(Platform& platform) {
  std::string path = platform.run_log_folder();
  if (path.empty()) return path;
  PathRules rules = platform.path_rules();
  if (rules.separators.find(path.back()) == std::string_view::npos) path += rules.separator;
  path += run_log_name;
  return path;
}

bool ensure_run_log(RunTime& run_time, OpenFileTable& files, const std::string& path) {
  TextFile log(run_time, files);
  const bool created = log.open_for_append(path, Step::ensure_open) == AppendOpening::created;
  log.close(Step::ensure_close);
  return created;
}

Failure lock_file(Platform& platform, const std::string& path, FileHandle& held, bool& lost) {
  held = no_file;
  lost = false;
  if (!platform.has_file_locks()) return Failure::none;
  OpenResult opened = platform.open_lock_file(path);
  if (opened.failure == Failure::file_not_found || opened.failure == Failure::path_not_found) {
    lost = true;  // deleted or renamed away since it was made sure of
    return Failure::none;
  }
  if (opened.failure != Failure::none) return opened.failure;
  FileHandle file = opened.handle;
  bool waiting = false;
  std::uint64_t holder = 0;
  std::uint64_t holder_since = 0;
  for (;;) {
    LockAttempt attempt = platform.try_lock_file(file);
    switch (attempt.state) {
      case LockState::locked:
        // The log may have been deleted, renamed away or replaced while
        // this copy waited: the lock it got is then on a file that is no
        // longer the log.
        if (platform.is_file_at(file, path)) {
          held = file;
        } else {
          platform.close_lock_file(file);
          lost = true;
        }
        return Failure::none;
      case LockState::unsupported:
        platform.close_lock_file(file);
        return Failure::none;
      case LockState::failed:
        platform.close_lock_file(file);
        return attempt.failure;
      case LockState::busy:
        break;
    }
    // Copies that take turns are told from one holder that keeps the lock
    // by the holder's mark; where no mark can be read, the wait counts
    // from its start.
    std::uint64_t now = platform.monotonic_ms();
    if (!waiting || attempt.holder != holder) {
      waiting = true;
      holder = attempt.holder;
      holder_since = now;
    }
    if (now - holder_since >= lock_wait_ms) {
      platform.close_lock_file(file);
      return Failure::lock_violation;
    }
    platform.sleep_ms(lock_retry_ms);
  }
}

bool lock_run_log(RunTime& run_time, OpenFileTable& files, const std::string& path) {
  Platform& platform = run_time.platform();
  FileHandle held = no_file;
  bool lost = false;
  Failure failure = lock_file(platform, path, held, lost);
  if (failure != Failure::none) {
    // The lock is taken through an open for reading of the existing log.
    run_time.raise_run_time_error(file_error_number(failure, FileOperation::open_for_input),
                                  Step::lock_run_log);
  }
  if (held != no_file) files.hold_lock(platform, held);
  return !lost;
}

void unlock_run_log(OpenFileTable& files) { files.release_lock(); }

bool find_run_record(RunTime& run_time, OpenFileTable& files, const std::string& path,
                     std::string_view command) {
  bool lost = false;
  return find_run_record(run_time, files, path, command, lost);
}

bool find_run_record(RunTime& run_time, OpenFileTable& files, const std::string& path,
                     std::string_view command, bool& lost) {
  TextFile log(run_time, files);
  // Under the lock, the log is read only where it is the locked file.
  const FileHandle lock = files.lock();
  lost = false;
  if (!log.open_for_input(path, Step::find_open, lock != no_file)) {
    lost = true;
    return false;
  }
  if (lock != no_file && !log.is_same_file(lock)) {
    log.release();
    lost = true;
    return false;
  }
  // A line whose command part is not the command fails whatever the date,
  // so the date is read, anew, only for the lines whose command part
  // matches (the quick test below lets through no other): each of them
  // meets the date of the moment it is tested, by the whole rule. The
  // date's text is built again only when the date has changed. The command
  // is a copy here, which keeps the 16-bit build of the scan smaller.
  CalendarDate date{};
  std::string today;
  auto is_record = [&date, &today, &run_time, command](std::string_view line) {
    CalendarDate now = run_time.platform().today();
    if (today.empty() || now.day != date.day || now.month != date.month || now.year != date.year) {
      date = now;
      today = date_string(date);
    }
    return is_record_of_today(line, today, command);
  };
  // The first character of the command part decides most lines at once.
  const std::size_t shortest = command_column - 1 + command.size();
  const char first = command.empty() ? '\0' : command[0];
  auto may_be_record = [shortest, first, command](std::string_view line) {
    if (line.size() < shortest) return false;
    if (!command.empty() && line[command_column - 1] != first) return false;
    return has_command_part(line, command);
  };
  // Only the lines that hold the command there can be records of it.
  line_scan::Sought sought{command_column - 1, command};
  bool found =
      find_line(log, sought, may_be_record, is_record, Step::find_at_end, Step::find_read_line);
  log.close(Step::find_close);
  return found;
}

bool append_run_record(RunTime& run_time, OpenFileTable& files, const std::string& path,
                       std::string_view command, bool created) {
  TextFile log(run_time, files);
  // Under the lock, the record goes only into the locked file, and a
  // missing log is not made anew here.
  const FileHandle lock = files.lock();
  if (log.open_for_append(path, Step::append_open, lock == no_file) == AppendOpening::missing) {
    return false;
  }
  if (lock != no_file && !log.is_same_file(lock)) {
    log.release();
    return false;
  }
  log.write_text(today_date_string(run_time.platform()), Step::append_write_date);
  log.write_text(record_blank, Step::append_write_blank);
  log.write_text(command, Step::append_write_command);
  log.end_line(Step::append_end_line);
  // The record is on the disk before the command can run: a command that
  // never comes back (the machine reset, the power cut) is not run again.
  log.commit(path, created, Step::append_close);
  log.close(Step::append_close);
  // A log moved away while the record was written holds a record that is
  // no longer the log's: the turn starts over on the log now at the path.
  return lock == no_file || run_time.platform().is_file_at(lock, path);
}

}  // namespace runlatch
