// The display, reached through the BIOS video services and the text video
// memory, never through DOS.
#pragma once

#include <cstdint>
#include <string_view>

namespace runlatch::dos {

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

 private:
  struct Mode {
    std::uint8_t number = 3;
    std::uint8_t page = 0;
    std::uint16_t columns = 80;
    std::uint16_t rows = 25;
    std::uint16_t segment = 0xB800;
    std::uint16_t page_offset = 0;
    bool text = true;
  };
  Mode current_mode();
  void next_row(const Mode& mode);
  void place_cursor(const Mode& mode);

  std::uint16_t row_ = 0;
  std::uint16_t column_ = 0;
};

}  // namespace runlatch::dos
