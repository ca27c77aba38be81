#include "runtime/run_time.h"

#include <cstdlib>
#include <string>

#include "runtime/messages.h"

namespace runlatch {
namespace {

constexpr std::string_view line_end = "\r\n";
constexpr std::string_view module_name = "RUNLATCH";
constexpr std::string_view return_prompt = "Hit any key to return to system";

void append_hex4(std::string& out, std::uint16_t value) {
  constexpr char digits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(value >> shift) & 0xF];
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

void RunTime::raise_run_time_error(RunTimeError number, Step step) {
  end_state_ = number;
  std::string report;
  report += line_end;
  report += run_time_error_message(number);
  report += " in ";
  report += "module ";
  report += module_name;
  report += " at address ";
  append_hex4(report, platform_.code_segment());
  report += ':';
  append_hex4(report, static_cast<std::uint16_t>(step));
  report += line_end;
  platform_.write_direct(report);
  end_sequence(true);
}

void RunTime::end_program() { end_sequence(true); }

void RunTime::fatal_error(FatalMessage message) {
  std::string text;
  text += line_end;
  text += fatal_message_text(message);
  text += line_end;
  platform_.write_direct(text);
  end_sequence(false);
}

void RunTime::end_sequence(bool closing_files) {
  // A failure while closing raises a further report and comes back here;
  // the file that failed has been released by then, so this ends.
  if (closing_files && files_ != nullptr) files_->close_all_files();
  if (closing_files && end_state_ != RunTimeError{} && input_is_console_ && output_is_console_) {
    std::string prompt;
    prompt += line_end;
    prompt += return_prompt;
    platform_.write_direct(prompt);
    platform_.wait_for_key();
    platform_.write_direct(line_end);
  }
  if (closing_files) platform_.restore_display();
  if (break_saved_) platform_.restore_break_setting();
  platform_.exit_process(0);
  std::abort();  // a host's exit that came back
}

}  // namespace runlatch
