// An interpreter, and a program, that show how they were started: the raw
// command line they received, as UTF-8 on standard output, an unpaired
// surrogate in its three-byte form so that it stands apart from U+FFFD. The
// exit code is not 0, so that a caller that passed it on would be seen. A
// command line that ends in "wait" keeps it running for a while.
#include <windows.h>

#include <string>

namespace {

std::string shown(const wchar_t* line) {
  std::string text;
  for (const wchar_t* at = line; *at != L'\0'; ++at) {
    unsigned long point = static_cast<unsigned short>(*at);
    if (point >= 0xD800 && point < 0xDC00 && at[1] >= 0xDC00 && at[1] < 0xE000) {
      point = 0x10000 + ((point - 0xD800) << 10) + (static_cast<unsigned short>(at[1]) - 0xDC00);
      ++at;
    }
    if (point < 0x80) {
      text += static_cast<char>(point);
    } else if (point < 0x800) {
      text += static_cast<char>(0xC0 | point >> 6);
      text += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      text += static_cast<char>(0xE0 | point >> 12);
      text += static_cast<char>(0x80 | (point >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (point & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | point >> 18);
      text += static_cast<char>(0x80 | (point >> 12 & 0x3F));
      text += static_cast<char>(0x80 | (point >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (point & 0x3F));
    }
  }
  return text;
}

}  // namespace

int main() {
  std::string text = "[" + shown(::GetCommandLineW()) + "]\r\n";
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
  // A command that runs until Ctrl-C ends it (or 20 s have passed).
  if (text.size() >= 7 && text.compare(text.size() - 7, 7, "wait]\r\n") == 0) ::Sleep(20000);
  return 3;
}
