#include "launcher/run_log.h"

#include <string>

#include "launcher/fields.h"

namespace runlatch {

bool is_record_of_today(std::string_view line, std::string_view today, std::string_view command) {
  if (line.size() < today.size() || line.substr(0, today.size()) != today) return false;
  return cut(line, 12, command.size()) == command;
}

void ensure_run_log(RunTime& run_time, OpenFileTable& files) {
  TextFile log(run_time, files);
  log.open_for_append(run_time.platform().run_log_path(), Step::ensure_open);
  log.close(Step::ensure_close);
}

void lock_run_log(RunTime& run_time, OpenFileTable& files) {
  Platform& platform = run_time.platform();
  Failure failure = platform.lock_run_log(platform.run_log_path());
  if (failure != Failure::none) {
    // The lock is taken through an open for reading of the existing log.
    run_time.raise_run_time_error(file_error_number(failure, FileOperation::open_for_input),
                                  Step::lock_run_log);
  }
  files.hold_lock(platform);
}

void unlock_run_log(OpenFileTable& files) { files.release_lock(); }

bool find_run_record(RunTime& run_time, OpenFileTable& files, std::string_view command) {
  TextFile log(run_time, files);
  log.open_for_input(run_time.platform().run_log_path(), Step::find_open);
  // The date is read anew for every line tested; its text is built again
  // only when the date has changed.
  CalendarDate date{};
  std::string today;
  while (!log.at_end_of_text(Step::find_at_end)) {
    std::string_view line = log.read_line(Step::find_read_line);
    CalendarDate now = run_time.platform().today();
    if (today.empty() || now.day != date.day || now.month != date.month || now.year != date.year) {
      date = now;
      today = date_string(date);
    }
    if (is_record_of_today(line, today, command)) {
      log.close(Step::find_close);
      return true;
    }
  }
  log.close(Step::find_close);
  return false;
}

void append_run_record(RunTime& run_time, OpenFileTable& files, std::string_view command) {
  TextFile log(run_time, files);
  log.open_for_append(run_time.platform().run_log_path(), Step::append_open);
  log.write_text(today_date_string(run_time.platform()), Step::append_write_date);
  log.write_text(" ", Step::append_write_blank);
  log.write_text(command, Step::append_write_command);
  log.end_line(Step::append_end_line);
  log.close(Step::append_close);
}

}  // namespace runlatch
