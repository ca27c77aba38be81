// An interpreter, and a program, that show how they were started: the raw
// command line they received, as UTF-8 on standard output. The exit code is
// not 0, so that a caller that passed it on would be seen. A command line
// that ends in "wait" keeps it running for a while.
#include <windows.h>

#include <string>

int main() {
  const wchar_t* line = ::GetCommandLineW();
  int size = ::WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  if (size > 1) ::WideCharToMultiByte(CP_UTF8, 0, line, -1, text.data(), size, nullptr, nullptr);
  text = "[" + text + "]\r\n";
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
  // A command that runs until Ctrl-C ends it (or 20 s have passed).
  if (text.size() >= 7 && text.compare(text.size() - 7, 7, "wait]\r\n") == 0) ::Sleep(20000);
  return 3;
}
