// The display, reached through the BIOS video services and the text video
// memory, never through DOS.
#pragma once

#include <cstdint>
#include <string_view>

namespace runlatch::dos {

// The BIOS data area, and the colours the program writes in: light grey on
// black.
inline constexpr std::uint16_t bios_data = 0x0040;
inline constexpr std::uint16_t normal_attribute = 0x07;

class Display {
 public:
  // Every row blank in light grey on black, the output position and the
  // cursor at the top-left corner.
  void clear();
  // Characters at the output position, light grey on black; a character
  // past the last column goes to column 1 of the next row, and a row past
  // the last one scrolls the screen up.
  void write(std::string_view text);
  // Column 1 of the next row.
  void end_line();

  // Around a launched command and at the end (display_state.cpp).
  // Start-up: the video mode, the display bits of the equipment word, the
  // cursor's shape and where it stands.
  void save_state();
  // Before the command: the cursor at the output position with the normal
  // shape. The program has not written to the screen on this path, so the
  // output position is where the cursor stood at start, one line higher
  // when that was the last screen line, the text area scrolled up first.
  void show_cursor_for_command();
  // After it: the cursor's position becomes the output position and the
  // cursor is hidden. True when that is the last screen line and the line
  // break that follows belongs on a standard output that is not the
  // console; on the console it is made here.
  bool take_cursor_after_command(bool output_is_console);
  // After output through DOS (a report, a fatal message, the return
  // prompt), which moved the cursor when it went to the console: output
  // goes on where the cursor stands, so that the end leaves it below.
  void follow_cursor();
  // The end's display step, when the program used the display: the mode
  // and equipment bits found at start back if a command changed the bits,
  // then the cursor at the output position with the shape found at start.
  void restore_state();

 private:
  struct Mode {
    std::uint8_t number = 3;
    std::uint8_t page = 0;
    std::uint16_t columns = 80;
    std::uint16_t rows = 25;
    std::uint16_t segment = 0xB800;
    std::uint16_t page_offset = 0;
    bool text = true;
    // What the BIOS scroll fills new lines with: in a text mode the
    // attribute, in a graphics mode the pixels' colour (or, in the CGA
    // modes, their byte), so black there is 0.
    std::uint16_t blank_fill() const { return (text ? normal_attribute : 0) << 8; }
  };
  Mode current_mode();
  void next_row(const Mode& mode);
  void place_cursor(const Mode& mode);

  std::uint16_t row_ = 0;
  std::uint16_t column_ = 0;

  bool used_ = false;  // the program put something on the display itself
  std::uint8_t start_mode_ = 3;
  std::uint8_t start_equipment_bits_ = 0;
  std::uint16_t start_shape_ = 0x0607;
  std::uint16_t start_row_ = 0;
  std::uint16_t start_column_ = 0;
};

}  // namespace runlatch::dos
