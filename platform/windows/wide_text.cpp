/*
 * Converts between UTF-16 and UTF-8 in one pass each way, with bad input never reported to the
 * caller. utf8_of joins surrogate pairs into one point and lets a lone surrogate through as three
 * bytes; utf16_of has to accept those same bytes, which a strict decoder would refuse.
 */
#include "platform/windows/wide_text.h"

namespace runlatch {
namespace {

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

}  // namespace

std::string utf8_of(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t point = static_cast<char16_t>(text[i]);
    if (is_high_surrogate(point) && i + 1 < text.size() &&
        is_low_surrogate(static_cast<char16_t>(text[i + 1]))) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The ++i takes the low half, so the
      // loop does not write it again.
      point = 0x10000 + ((point - 0xD800) << 10) + (static_cast<char16_t>(text[++i]) - 0xDC00);
    }
    if (point < 0x80) {
      out += static_cast<char>(point);
    } else if (point < 0x800) {
      out += static_cast<char>(0xC0 | point >> 6);
      out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      out += static_cast<char>(0xE0 | point >> 12);
      out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | point >> 18);
      out += static_cast<char>(0x80 | (point >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (point & 0x3F));
    }
  }
  return out;
}

std::wstring utf16_of(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    // C0 and C1 could begin only overlong forms, and F5 upwards only points past U+10FFFF; they
    // and stray continuation bytes get length 0.
    std::size_t length = lead < 0x80                   ? 1
                         : lead >= 0xC2 && lead < 0xE0 ? 2
                         : lead >= 0xE0 && lead < 0xF0 ? 3
                         : lead >= 0xF0 && lead < 0xF5 ? 4
                                                       : 0;
    // Keeps the lead's own bits: for length 3 the mask is 0x0F, so E2 gives 2.
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    bool whole = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; whole && k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      whole = (next & 0xC0) == 0x80;
      point = point << 6 | (next & 0x3F);
    }
    // Overlong forms and points beyond U+10FFFF stand for nothing.
    if (whole && ((length == 3 && point < 0x800) ||
                  (length == 4 && (point < 0x10000 || point > 0x10FFFF)))) {
      whole = false;
    }
    if (!whole) {
      out += L'\xFFFD';
      // Skips one byte, not the claimed length, so that a good character after a broken one
      // survives: E2 82 41 becomes two U+FFFD and then "A".
      ++i;
      continue;
    }
    if (point >= 0x10000) {
      point -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (point >> 10));
      out += static_cast<wchar_t>(0xDC00 + (point & 0x3FF));
    } else {
      // A lone surrogate's three bytes arrive here too and become its single unit again.
      out += static_cast<wchar_t>(point);
    }
    i += length;
  }
  return out;
}

}  // namespace runlatch
