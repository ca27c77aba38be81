#include "launcher/launch.h"

namespace runlatch {
namespace {

constexpr std::string_view interpreter_entry = "COMSPEC=";

}  // namespace

std::string find_interpreter(Platform& platform) {
  std::string_view entry;
  for (std::size_t index = 0; platform.environment_entry(index, entry); ++index) {
    if (entry.size() >= interpreter_entry.size() &&
        std::string_view(entry.data(), interpreter_entry.size()) == interpreter_entry) {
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
  switch (platform.run_interpreter(interpreter, command)) {
    case LaunchOutcome::finished:
      return;
    case LaunchOutcome::not_enough_memory:
      run_time.raise_run_time_error(RunTimeError::out_of_memory, Step::launch);
    case LaunchOutcome::cannot_start:
      run_time.raise_run_time_error(RunTimeError::illegal_function_call, Step::launch);
    case LaunchOutcome::memory_arena_error:
      run_time.fatal_error(FatalMessage::memory_arena);
    case LaunchOutcome::far_heap_corrupt:
      run_time.fatal_error(FatalMessage::far_heap);
  }
}

}  // namespace runlatch
