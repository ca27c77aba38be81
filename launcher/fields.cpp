#include "launcher/fields.h"

namespace runlatch {
namespace {

void put_two_digits(char* out, int value) {
  out[0] = static_cast<char>('0' + value / 10 % 10);
  out[1] = static_cast<char>('0' + value % 10);
}

// A byte that goes on a UTF-8 character begun before it.
bool continues_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::size_t command_offset(std::string_view tail, bool utf8) {
  if (!utf8) return command_column - 1;
  // Counted as character_count counts: a byte that begins no character
  // goes with the one before it.
  std::size_t characters = 0;
  for (std::size_t at = 0; at < tail.size(); ++at) {
    if (!continues_character(tail[at]) && ++characters == command_column) return at;
  }
  return tail.size();
}

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (char byte : text) count += continues_character(byte) ? 0 : 1;
  return count;
}

void replace_unpaired_surrogates(std::string& text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    unsigned char second = static_cast<unsigned char>(text[i + 1]);
    if (static_cast<unsigned char>(text[i]) == 0xED && second >= 0xA0 && second <= 0xBF &&
        continues_character(text[i + 2])) {
      text[i] = '\xEF';
      text[i + 1] = '\xBF';
      text[i + 2] = '\xBD';
      i += 2;
    }
  }
}

std::string command_tail(std::string_view command_line, bool capitals) {
  std::size_t start = command_line.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  std::string tail;
  for (std::size_t i = start; i < command_line.size(); ++i) {
    char byte = command_line[i];
    if (byte == '\r' || byte == '\0') break;
    if (capitals && byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 'a' + 'A');
    tail += byte;
  }
  return tail;
}

std::string date_string(const CalendarDate& date) {
  char text[10] = {0, 0, '-', 0, 0, '-'};
  put_two_digits(text, date.month);
  put_two_digits(text + 3, date.day);
  put_two_digits(text + 6, date.year / 100);
  put_two_digits(text + 8, date.year);
  return std::string(text, sizeof text);
}

std::string today_date_string(Platform& platform) { return date_string(platform.today()); }

std::string_view cut(std::string_view text, std::size_t p, std::size_t n) {
  if (p == 0 || p > text.size()) return {};
  // In bounds by the test above, so nothing is left to check (substr would
  // check again, and ask for a C++ library's error reporting to do so).
  std::size_t start = p - 1;
  std::size_t left = text.size() - start;
  return std::string_view(text.data() + start, n < left ? n : left);
}

}  // namespace runlatch
