#include "runtime/run_time.h"

#include <cstdlib>
#include <string_view>

#include "runtime/messages.h"

namespace runlatch {
namespace {

constexpr std::string_view line_end = "\r\n";
constexpr std::string_view module_name = "RUNLATCH";
constexpr std::string_view return_prompt = "Hit any key to return to system";

// Reports, fatal messages and the prompt are put together in a buffer of
// their own and take no dynamic storage: they may have to tell that there
// is none left. The longest report, with the longest message, is about 70
// bytes.
class Text {
 public:
  Text& operator<<(std::string_view part) {
    std::size_t room = sizeof bytes_ - length_;
    std::size_t count = part.size() < room ? part.size() : room;
    part.copy(bytes_ + length_, count);
    length_ += count;
    return *this;
  }
  Text& hex4(std::uint16_t value) {
    constexpr char digits[] = "0123456789ABCDEF";
    char text[4];
    for (int i = 0; i < 4; ++i) text[i] = digits[(value >> (12 - 4 * i)) & 0xF];
    return *this << std::string_view(text, sizeof text);
  }
  std::string_view view() const { return std::string_view(bytes_, length_); }

 private:
  char bytes_[128];
  std::size_t length_ = 0;
};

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
  Text report;
  report << line_end << run_time_error_message(number) << " in "
         << "module " << module_name << " at address ";
  report.hex4(platform_.code_segment()) << ":";
  report.hex4(static_cast<std::uint16_t>(step)) << line_end;
  platform_.write_direct(report.view());
  end_sequence(true);
}

void RunTime::end_program() { end_sequence(true); }

void RunTime::fatal_error(FatalMessage message) {
  Text text;
  text << line_end << fatal_message_text(message) << line_end;
  platform_.write_direct(text.view());
  end_sequence(false);
}

void RunTime::end_sequence(bool closing_files) {
  // A failure while closing raises a further report and comes back here;
  // the file that failed has been released by then, so this ends.
  if (closing_files && files_ != nullptr) files_->close_all_files();
  if (closing_files && end_state_ != RunTimeError{} && input_is_console_ && output_is_console_) {
    Text prompt;
    prompt << line_end << return_prompt;
    platform_.write_direct(prompt.view());
    platform_.wait_for_key();
    platform_.write_direct(line_end);
  }
  // Also after a fatal message: one that comes once a command has run
  // must not leave the cursor hidden. Before that the display is untouched
  // and this does nothing.
  platform_.restore_display();
  if (break_saved_) platform_.restore_break_setting();
  platform_.exit_process(0);
  std::abort();  // a host's exit that came back
}

}  // namespace runlatch
