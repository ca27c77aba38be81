#include "runtime/run_time.h"

#include <cstdlib>
#include <string_view>

#include "runtime/messages.h"

namespace runlatch {
namespace {

constexpr std::string_view line_end = "\r\n";
constexpr std::string_view module_name = "RUNLATCH";
constexpr std::string_view return_prompt = "Hit any key to return to system";

void put_hex4(char* out, std::uint16_t value) {
  constexpr char digits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) *out++ = digits[(value >> shift) & 0xF];
}

}  // namespace

void RunTime::start_run_time() {
  FatalMessage message;
  if (platform_.start_up_refused(message)) fatal_error(message);
  output_is_console_ = platform_.is_console(StandardHandle::output);
  input_is_console_ = platform_.is_console(StandardHandle::input);
  platform_.save_break_setting_and_disable();
  break_saved_ = true;
  if (!platform_.string_storage_available()) {
    raise_run_time_error(RunTimeError::out_of_memory, Step::start_up);
  }
}

// Reports, fatal messages and the prompt go out in pieces and take no
// dynamic storage: they may have to tell that there is none left.
void RunTime::raise_run_time_error(RunTimeError number, Step step) {
  end_state_ = number;
  char location[9];
  put_hex4(location, platform_.code_segment());
  location[4] = ':';
  put_hex4(location + 5, static_cast<std::uint16_t>(step));
  platform_.write_direct(line_end);
  platform_.write_direct(run_time_error_message(number));
  platform_.write_direct(" in ");
  platform_.write_direct("module ");
  platform_.write_direct(module_name);
  platform_.write_direct(" at address ");
  platform_.write_direct(std::string_view(location, sizeof location));
  platform_.write_direct(line_end);
  end_sequence(true);
}

void RunTime::end_program() { end_sequence(true); }

void RunTime::fatal_error(FatalMessage message) {
  platform_.write_direct(line_end);
  platform_.write_direct(fatal_message_text(message));
  platform_.write_direct(line_end);
  end_sequence(false);
}

void RunTime::end_sequence(bool closing_files) {
  // A failure while closing raises a further report and comes back here;
  // the file that failed has been released by then, so this ends.
  if (closing_files && files_ != nullptr) files_->close_all_files();
  if (closing_files && end_state_ != RunTimeError{} && input_is_console_ && output_is_console_) {
    platform_.write_direct(line_end);
    platform_.write_direct(return_prompt);
    platform_.wait_for_key();
    platform_.write_direct(line_end);
  }
  if (closing_files) platform_.restore_display();
  if (break_saved_) platform_.restore_break_setting();
  platform_.exit_process(0);
  std::abort();  // a host's exit that came back
}

}  // namespace runlatch
