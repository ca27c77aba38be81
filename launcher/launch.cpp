#include "launcher/launch.h"

namespace runlatch {
namespace {

constexpr std::string_view interpreter_entry = "COMSPEC=";
constexpr std::uint8_t illegal_function_call = 5;
constexpr std::uint8_t out_of_memory = 7;

}  // namespace

std::string find_interpreter(const std::vector<std::string_view>& environment,
                             const std::string& fallback) {
  for (std::string_view entry : environment) {
    if (entry.substr(0, interpreter_entry.size()) == interpreter_entry) {
      return std::string(entry.substr(interpreter_entry.size()));
    }
  }
  return fallback;
}

void launch_command(RunTime& run_time, std::string_view command) {
  if (command.size() > max_command_length) {
    run_time.raise_run_time_error(illegal_function_call, Step::launch);
  }
  Platform& platform = run_time.platform();
  std::string interpreter = find_interpreter(platform.environment(), platform.default_interpreter());
  switch (platform.run_interpreter(interpreter, command)) {
    case LaunchOutcome::finished:
      return;
    case LaunchOutcome::not_enough_memory:
      run_time.raise_run_time_error(out_of_memory, Step::launch);
    case LaunchOutcome::cannot_start:
      run_time.raise_run_time_error(illegal_function_call, Step::launch);
    case LaunchOutcome::memory_arena_error:
      run_time.fatal_error(FatalMessage::memory_arena);
    case LaunchOutcome::far_heap_corrupt:
      run_time.fatal_error(FatalMessage::far_heap);
  }
}

}  // namespace runlatch
