#include "launcher/main_program.h"

#include "launcher/launch.h"
#include "launcher/run_log.h"
#include "launcher/text_file.h"

namespace runlatch {
namespace {

constexpr std::size_t date_columns = 10;
constexpr std::size_t command_column = 12;

const std::string usage_rule(50, '\xCD');

void show_usage_screen(RunTime& run_time) {
  const std::string_view lines[] = {
      "RUNLATCH.EXE   1.1",
      usage_rule,
      "Checks for date(%1) and runs %2 once for the day",
      "specified or optionally, daily",
      "",
      "Syntax:",
      "RUNLATCH MM-DD-YYYY [path]COMMAND [parameters]",
      "",
      "Date must be in above format (Leading 0's required)",
      "00-00-0000 will run daily",
      "",
      "Delete C:\\RUNLATCH.LOG to force 2nd run",
  };
  clear_screen(run_time);
  for (std::string_view line : lines) write_line(run_time, line);
}

void put_two_digits(char* out, int value) {
  out[0] = static_cast<char>('0' + value / 10 % 10);
  out[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

std::string command_tail(std::string_view command_line, bool capitals) {
  std::size_t start = command_line.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  std::string tail;
  for (std::size_t i = start; i < command_line.size(); ++i) {
    char byte = command_line[i];
    if (byte == '\r' || byte == '\0') break;
    if (capitals && byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 'a' + 'A');
    tail += byte;
  }
  return tail;
}

std::string date_string(const CalendarDate& date) {
  char text[10] = {0, 0, '-', 0, 0, '-'};
  put_two_digits(text, date.month);
  put_two_digits(text + 3, date.day);
  put_two_digits(text + 6, date.year / 100);
  put_two_digits(text + 8, date.year);
  return std::string(text, sizeof text);
}

std::string today_date_string(Platform& platform) { return date_string(platform.today()); }

std::string_view cut(std::string_view text, std::size_t p, std::size_t n) {
  if (p > text.size()) return {};
  return text.substr(p - 1, n);
}

void clear_screen(RunTime& run_time) { run_time.platform().clear_display(); }

void write_line(RunTime& run_time, std::string_view text) {
  Platform& platform = run_time.platform();
  if (run_time.output_is_console()) {
    platform.write_display(text);
    platform.end_display_line();
    return;
  }
  std::string line(text);
  line += "\r\n";
  platform.write_standard_output(line);
}

void run_main_program(RunTime& run_time) {
  Platform& platform = run_time.platform();
  const std::string command_line = platform.command_line();
  const std::string tail = command_tail(command_line);
  std::string_view date_field = cut(tail, 1, date_columns);
  if (cut(tail, 1, 1) == "?") {
    show_usage_screen(run_time);
    run_time.end_program();
  }
  if (tail.size() < command_column) run_time.end_program();
  std::string_view command = cut(tail, command_column, tail.size() - (command_column - 1));
  if (date_field != daily_marker && date_field != today_date_string(platform)) {
    run_time.end_program();
  }

  OpenFileTable files;
  run_time.attach_open_files(files);
  ensure_run_log(run_time, files);
  // Copies started together test and record one after the other, so that a
  // command runs once; the lock is given back before it runs.
  lock_run_log(run_time, files);
  if (find_run_record(run_time, files, command)) {
    unlock_run_log(files);
    run_time.end_program();
  }
  append_run_record(run_time, files, command);
  unlock_run_log(files);

  // Commands and file names may be case-sensitive: such a host runs the
  // same columns as they were typed, while the run log keeps capitals.
  std::string typed;
  if (platform.commands_case_sensitive()) {
    typed = command_tail(command_line, false);
    command = cut(typed, command_column, typed.size() - (command_column - 1));
  }
  launch_command(run_time, command);
  run_time.end_program();
}

}  // namespace runlatch
