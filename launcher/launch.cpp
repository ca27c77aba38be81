/*
 * Guards and starts the command that a run record names. A first check works out whether the
 * record line would read back as the same line and raises a run-time error if not; it has to come
 * before the log is touched. Launching then looks for an interpreter in the platform's
 * environment, hands it the command and turns each failed outcome into a run-time or fatal error.
 */
#include "launcher/launch.h"

#include <algorithm>

#include "launcher/fields.h"
#include "launcher/text_file.h"

namespace runlatch {
namespace {

// The date and the blank in front of the command on a record line.
constexpr std::size_t record_prefix = command_column - 1;

}  // namespace

bool record_reads_back(std::string_view command, std::size_t longest_line) {
  // With a prefix of 11 and a limit of 32767, a command of 32756 bytes still fits. The first test
  // keeps the unsigned subtraction from wrapping.
  if (longest_line < record_prefix || command.size() > longest_line - record_prefix) return false;
  if (command.find(TextFile::end_of_file_mark) != std::string_view::npos) return false;
  // After a last LF the reader takes the line end's CR as data, so the line would run on. back()
  // needs a non-empty command.
  return command.empty() || command.back() != '\n';
}

void refuse_unreadable_record(RunTime& run_time, std::string_view command) {
  std::size_t longest_line =
      std::min(run_time.platform().line_storage(), TextFile::max_line_length);
  if (!record_reads_back(command, longest_line)) {
    run_time.raise_run_time_error(RunTimeError::illegal_function_call, Step::launch);
  }
}

std::string find_interpreter(Platform& platform) {
  const bool any_case = platform.environment_names_ignore_case();
  auto same = [any_case](char a, char b) {
    if (any_case) {
      if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
      if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    }
    return a == b;
  };
  std::string_view entry;
  for (std::size_t index = 0; platform.environment_entry(index, entry); ++index) {
    if (entry.size() < interpreter_entry.size()) continue;
    std::size_t i = 0;
    while (i < interpreter_entry.size() && same(entry[i], interpreter_entry[i])) ++i;
    if (i == interpreter_entry.size()) {
      // The first match wins, and an empty remainder is returned as it is, without falling back to
      // the default.
      entry.remove_prefix(interpreter_entry.size());
      return std::string(entry);
    }
  }
  return platform.default_interpreter();
}

void launch_command(RunTime& run_time, std::string_view command) {
  if (command.size() > max_command_length) {
    run_time.raise_run_time_error(RunTimeError::illegal_function_call, Step::launch);
  }
  Platform& platform = run_time.platform();
  std::string interpreter = find_interpreter(platform);
  // The failure cases have no break and rely on the raising calls not returning.
  switch (platform.run_interpreter(interpreter, command, run_time.output_is_console())) {
    case LaunchOutcome::finished:
      return;
    case LaunchOutcome::not_enough_memory:
      run_time.raise_run_time_error(RunTimeError::out_of_memory, Step::launch);
    case LaunchOutcome::cannot_start:
      run_time.raise_run_time_error(RunTimeError::illegal_function_call, Step::launch);
    case LaunchOutcome::memory_chain_damaged:
      run_time.fatal_error(FatalMessage::memory_arena);
    case LaunchOutcome::memory_not_returned:
      run_time.fatal_error(FatalMessage::far_heap);
  }
}

}  // namespace runlatch
