#include "runtime/run_time.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "runtime/messages.h"

namespace runlatch {
namespace {

constexpr std::string_view line_end = "\r\n";
constexpr std::string_view location_start = " in module RUNLATCH at address ";
constexpr std::string_view return_prompt = "Hit any key to return to system";

// The bytes of a text written at the end, gathered in place: the end may be
// the report of "Out of memory", so it must never need memory itself.
template <std::size_t capacity>
class FixedText {
 public:
  void add(std::string_view text) {
    for (char byte : text) add(byte);
  }
  void add(char byte) {
    if (size_ < capacity) bytes_[size_++] = byte;
  }
  void add_hex4(std::uint16_t value) {
    constexpr char digits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) add(digits[(value >> shift) & 0xF]);
  }
  std::string_view text() const { return std::string_view(bytes_.data(), size_); }

 private:
  std::array<char, capacity> bytes_;
  std::size_t size_ = 0;
};

// CR LF, the message, the location "SSSS:OOOO", CR LF.
constexpr std::size_t report_capacity =
    line_end.size() + longest_message_length + location_start.size() + 9 + line_end.size();
constexpr std::size_t fatal_capacity = line_end.size() + longest_message_length + line_end.size();
constexpr std::size_t prompt_capacity = line_end.size() + return_prompt.size();

}  // namespace

void pause(Platform& platform, std::uint32_t milliseconds) {
  const std::uint64_t start = platform.monotonic_ms();
  for (;;) {
    std::uint64_t elapsed = platform.monotonic_ms() - start;
    if (elapsed >= milliseconds) return;
    platform.sleep_ms(static_cast<std::uint32_t>(milliseconds - elapsed));
  }
}

void RunTime::start_run_time() {
  if (std::optional<FatalMessage> refused = platform_.start_up()) fatal_error(*refused);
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
  FixedText<report_capacity> report;
  report.add(line_end);
  report.add(run_time_error_message(number));
  report.add(location_start);
  report.add_hex4(platform_.report_segment());
  report.add(':');
  report.add_hex4(static_cast<std::uint16_t>(step));
  report.add(line_end);
  platform_.write_output_unchecked(report.text());
  end_sequence(true);
}

void RunTime::end_program() { end_sequence(true); }

void RunTime::fatal_error(FatalMessage message) {
  FixedText<fatal_capacity> text;
  text.add(line_end);
  text.add(fatal_message_text(message));
  text.add(line_end);
  platform_.write_output_unchecked(text.text());
  end_sequence(false);
}

void RunTime::end_for_no_room() {
  if (ending_for_no_room_) platform_.exit_process(0);
  ending_for_no_room_ = true;
  raise_run_time_error(RunTimeError::out_of_string_space, Step::no_string_space);
}

void RunTime::end_sequence(bool closing_files) {
  // A failure while closing raises a further report and comes back here;
  // the file that failed has been released by then, so this ends.
  if (closing_files && files_ != nullptr) files_->close_all_files();
  if (closing_files && end_state_ != RunTimeError{} && input_is_console_ && output_is_console_ &&
      platform_.console_is_seen()) {
    FixedText<prompt_capacity> prompt;
    prompt.add(line_end);
    prompt.add(return_prompt);
    platform_.write_output_unchecked(prompt.text());
    // Keys typed before the prompt came, by someone still typing as the
    // failure came, are dropped after the pause.
    platform_.prepare_key_wait();
    pause(platform_, return_prompt_pause_ms);
    platform_.read_key();
    platform_.write_output_unchecked(line_end);
  }
  // Also after a fatal message: one that comes once a command has run
  // must not leave the cursor hidden. Before that the display is untouched
  // and this does nothing.
  platform_.restore_display();
  if (break_saved_) platform_.restore_break_setting();
  platform_.exit_process(0);
  // A host's exit that came back: stop here, with nothing asked of a C
  // library.
  __builtin_trap();
}

}  // namespace runlatch
