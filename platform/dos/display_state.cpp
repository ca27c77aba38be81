// The display around a launched command and at the program's end.
#include "platform/dos/display.h"
#include "platform/dos/services.h"

namespace runlatch::dos {
namespace {

constexpr std::uint16_t equipment_word = 0x10;
constexpr std::uint8_t equipment_display_bits = 0x30;
constexpr std::uint16_t hidden_cursor = 0x2707;
constexpr std::uint8_t monochrome_text = 7;
// Bit 5 of the start line switches the cursor off; bits 0-4 are the line.
constexpr std::uint8_t cursor_off = 0x20;
constexpr std::uint8_t scan_line = 0x1F;

std::uint8_t equipment_display() {
  return far_byte(bios_data, equipment_word) & equipment_display_bits;
}

// A single scan line: line 7, or line 12 in the monochrome text mode.
std::uint16_t normal_shape(std::uint8_t mode) { return mode == monochrome_text ? 0x0C0C : 0x0707; }

}  // namespace

void Display::save_state() {
  Mode mode = current_mode();
  start_mode_ = static_cast<std::uint8_t>(video(0x0F00).al() & 0x7F);
  start_equipment_bits_ = equipment_display();
  const Registers& cursor = video(0x0300, static_cast<std::uint16_t>(mode.page << 8));
  start_shape_ = cursor.cx;
  // A start line below the end line counts as the normal shape; a cursor
  // switched off stays off, whatever its lines.
  std::uint8_t start = static_cast<std::uint8_t>(cursor.cx >> 8);
  std::uint8_t end = static_cast<std::uint8_t>(cursor.cx);
  if ((start & cursor_off) == 0 && (start & scan_line) > (end & scan_line)) {
    start_shape_ = normal_shape(mode.number);
  }
  start_row_ = cursor.dx >> 8;
  start_column_ = cursor.dx & 0xFF;
}

void Display::show_cursor_for_command() {
  used_ = true;
  Mode mode = current_mode();
  row_ = start_row_;
  column_ = start_column_;
  if (row_ + 1 >= mode.rows) {
    // The last screen line lies outside the text area: the text area goes
    // up by one line, the new line blank, and output goes on above it.
    row_ = static_cast<std::uint16_t>(mode.rows - 2);
    video(0x0601, mode.blank_fill(), 0,
          static_cast<std::uint16_t>((mode.rows - 2) << 8 | (mode.columns - 1)));
  }
  place_cursor(mode);
  video(0x0100, 0, normal_shape(mode.number));
}

bool Display::take_cursor_after_command(bool output_is_console) {
  follow_cursor();
  Mode mode = current_mode();
  video(0x0100, 0, hidden_cursor);
  if (row_ + 1 < mode.rows) return false;
  if (!output_is_console) return true;
  video(0x0601, mode.blank_fill(), 0,
        static_cast<std::uint16_t>((mode.rows - 2) << 8 | (mode.columns - 1)));
  row_ = static_cast<std::uint16_t>(mode.rows - 2);
  column_ = 0;
  place_cursor(mode);
  return false;
}

void Display::follow_cursor() {
  Mode mode = current_mode();
  const Registers& cursor = video(0x0300, static_cast<std::uint16_t>(mode.page << 8));
  row_ = cursor.dx >> 8;
  column_ = cursor.dx & 0xFF;
}

void Display::restore_state() {
  if (!used_) return;
  if (equipment_display() != start_equipment_bits_) {
    std::uint8_t equipment = far_byte(bios_data, equipment_word);
    equipment =
        static_cast<std::uint8_t>((equipment & ~equipment_display_bits) | start_equipment_bits_);
    far_write(bios_data, equipment_word, &equipment, 1);
    video(start_mode_);  // function 00h; blanks the screen
    row_ = 0;
    column_ = 0;
  }
  place_cursor(current_mode());
  video(0x0100, 0, start_shape_);
}

}  // namespace runlatch::dos
