// An interpreter, and a program, that show how they were started: the raw
// command line they received, as UTF-8 on standard output. The exit code is
// not 0, so that a caller that passed it on would be seen.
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
  return 3;
}
