/*
 * Puts characters into video memory in text modes and through BIOS calls in graphics modes. Each
 * public call reads the mode afresh, works from the output position in row_ and column_, and moves
 * the cursor there last. No byte acts as a control character, so line breaks come only from
 * end_line or a full row.
 */
#include "platform/dos/display.h"

#include "platform/dos/services.h"

namespace runlatch::dos {
namespace {

constexpr std::uint16_t blank_cell = normal_attribute << 8 | ' ';

}  // namespace

Display::Mode Display::current_mode() {
  Mode mode;
  const Registers& state = video(0x0F00);  // mode, columns, active page
  mode.number = static_cast<std::uint8_t>(state.al() & 0x7F);
  mode.columns = state.ah();
  mode.page = static_cast<std::uint8_t>(state.bx >> 8);
  mode.text = mode.number <= 3 || mode.number == 7;
  mode.segment = mode.number == 7 ? 0xB000 : 0xB800;
  // The BIOS of an EGA or later keeps the rows less one; older adapters
  // have 25.
  std::uint8_t last_row = far_byte(bios_data, 0x84);
  // A stored 24 gives 25 rows.
  mode.rows = last_row != 0 ? static_cast<std::uint16_t>(last_row + 1) : 25;
  mode.page_offset = far_word(bios_data, 0x4E);
  if (mode.columns == 0) mode.columns = 80;
  return mode;
}

void Display::place_cursor(const Mode& mode) {
  video(0x0200, static_cast<std::uint16_t>(mode.page << 8), 0,
        static_cast<std::uint16_t>(row_ << 8 | column_));
}

void Display::clear() {
  used_ = true;
  Mode mode = current_mode();
  if (mode.text) {
    // The offset is in bytes, the count in cells: 25 rows of 80 make 2000.
    far_fill(mode.segment, mode.page_offset, blank_cell,
             static_cast<std::uint32_t>(mode.rows) * mode.columns);
  } else {
    video(0x0600, mode.blank_fill(), 0,
          static_cast<std::uint16_t>((mode.rows - 1) << 8 | (mode.columns - 1)));
  }
  row_ = 0;
  column_ = 0;
  place_cursor(mode);
}

void Display::next_row(const Mode& mode) {
  column_ = 0;
  if (row_ + 1 < mode.rows) {
    ++row_;
    return;
  }
  // On the last row the text moves up instead, and row_ stays.
  video(0x0601, mode.blank_fill(), 0,
        static_cast<std::uint16_t>((mode.rows - 1) << 8 | (mode.columns - 1)));
}

void Display::write(std::string_view text) {
  used_ = true;
  Mode mode = current_mode();
  for (char byte : text) {
    // Tested before the character, so text that just fills the last row does not scroll yet.
    if (column_ >= mode.columns) next_row(mode);
    if (mode.text) {
      std::uint16_t cell = normal_attribute << 8 | static_cast<std::uint8_t>(byte);
      // Two bytes a cell: row 2, column 5 of 80 lies 330 bytes into the page.
      far_fill(mode.segment, mode.page_offset + (row_ * mode.columns + column_) * 2u, cell, 1);
    } else {
      // Function 09h writes at the cursor without advancing it.
      place_cursor(mode);
      video(static_cast<std::uint16_t>(0x0900 | static_cast<std::uint8_t>(byte)),
            static_cast<std::uint16_t>(mode.page << 8 | normal_attribute), 1);
    }
    ++column_;
  }
  place_cursor(mode);
}

void Display::end_line() {
  Mode mode = current_mode();
  next_row(mode);
  place_cursor(mode);
}

}  // namespace runlatch::dos
