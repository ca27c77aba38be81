#include "launcher/main_program.h"

#include <array>

#include "launcher/launch.h"
#include "launcher/run_log.h"
#include "launcher/text_file.h"

namespace runlatch {
namespace {

constexpr std::string_view usage_request = "?";
// RUNLATCH_VERSION comes from the build, which holds the one version.
constexpr std::string_view version_line = "runlatch " RUNLATCH_VERSION;
constexpr std::string_view line_end = "\r\n";

// Drawn in place, so that the program starts with nothing to construct.
constexpr std::array<char, 50> usage_rule_bytes = [] {
  std::array<char, 50> rule{};
  for (char& byte : rule) byte = '\xCD';
  return rule;
}();
constexpr std::string_view usage_rule(usage_rule_bytes.data(), usage_rule_bytes.size());

void show_usage_screen(RunTime& run_time) {
  static constexpr std::string_view lines[] = {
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

// The request that the tail spells on this host, if any: the whole tail as
// typed, after the blanks before it, compared byte for byte, so that
// "--HELP" or "--help x" keep the tail rules.
const HelpSpelling* spelled_help(const HelpSpellings& help, std::string_view command_line) {
  if (help.count == 0) return nullptr;
  const std::string tail = command_tail(command_line, false);
  for (std::size_t i = 0; i < help.count; ++i) {
    if (help.spellings[i].tail == tail) return &help.spellings[i];
  }
  return nullptr;
}

void show_version(Platform& platform, std::string_view version_line_end) {
  std::string line(version_line);
  line += version_line_end;
  platform.write_output(line);
}

}  // namespace

void clear_screen(RunTime& run_time) { run_time.platform().clear_display(); }

void write_line(RunTime& run_time, std::string_view text) {
  Platform& platform = run_time.platform();
  if (run_time.output_is_console()) {
    platform.write_display(text);
    platform.end_display_line();
    return;
  }
  std::string line(text);
  line += line_end;
  platform.write_output(line);
}

namespace {

// What the launch still refers to: the strings the command is cut from.
struct LaunchText {
  std::string command_line;
  std::string tail;
  std::string typed;
};

// Every step before the launch, out of line: a host may give the memory of
// this code to the command while it runs, so nothing of it may be inlined
// into what runs after.
[[gnu::noinline]] std::string_view run_up_to_the_launch(RunTime& run_time, OpenFileTable& files,
                                                        LaunchText& text) {
  Platform& platform = run_time.platform();
  text.command_line = platform.command_line();
  const bool utf8 = platform.command_line_is_utf8();
  text.tail = command_tail(text.command_line);
  if (utf8) replace_unpaired_surrogates(text.tail);
  const std::string& tail = text.tail;
  std::string_view date_field = cut(tail, 1, date_columns);
  // The host's own words for help, each a whole tail; "?" below is every
  // host's.
  const HelpSpellings help = platform.help_spellings();
  if (const HelpSpelling* spelled = spelled_help(help, text.command_line)) {
    if (spelled->request == HelpRequest::usage_screen) {
      show_usage_screen(run_time);
    } else {
      show_version(platform, help.version_line_end);
    }
    run_time.end_program();
  }
  if (cut(tail, 1, 1) == usage_request) {
    show_usage_screen(run_time);
    run_time.end_program();
  }
  const std::size_t start = command_offset(tail, utf8);
  if (start >= tail.size()) run_time.end_program();
  std::string_view command = cut(tail, start + 1, tail.size() - start);
  if (date_field != daily_marker && date_field != today_date_string(platform)) {
    run_time.end_program();
  }
  refuse_unreadable_record(run_time, command);

  const std::string log_path = run_log_path(platform);
  run_time.attach_open_files(files);
  // Copies started together test and record one after the other, so that a
  // command runs once; the lock is given back before it runs. Each turn is
  // on the one file it locked; a log lost under it starts the turn over.
  bool created = false;
  for (int turn = 1;; ++turn) {
    created = ensure_run_log(run_time, files, log_path) || created;
    if (lock_run_log(run_time, files, log_path)) {
      bool lost = false;
      if (find_run_record(run_time, files, log_path, command, lost)) {
        unlock_run_log(files);
        run_time.end_program();
      }
      if (!lost && append_run_record(run_time, files, log_path, command, created)) break;
    }
    unlock_run_log(files);
    if (turn == run_log_turns) {
      run_time.raise_run_time_error(
          file_error_number(Failure::lock_violation, FileOperation::open_for_input),
          Step::lock_run_log);
    }
  }
  unlock_run_log(files);

  // A host whose commands and arguments may be case-sensitive runs the
  // same columns as they were typed, while the run log keeps capitals.
  if (platform.hands_over_command_as_typed()) {
    text.typed = command_tail(text.command_line, false);
    command = cut(text.typed, start + 1, text.typed.size() - start);
  }
  return command;
}

}  // namespace

void run_main_program(RunTime& run_time) {
  // The open files stay attached to the run time until the end.
  OpenFileTable files;
  LaunchText text;
  launch_command(run_time, run_up_to_the_launch(run_time, files, text));
  run_time.end_program();
}

void run_program(Platform& platform, void (*with_run_time)(RunTime&)) {
  RunTime run_time(platform);
  if (with_run_time != nullptr) with_run_time(run_time);
  run_time.start_run_time();
  run_main_program(run_time);
}

}  // namespace runlatch
