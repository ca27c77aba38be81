// Holds a console of its own for a test: started with a console that has no
// window, it waits until the test has attached to that console and signals
// the event named first on its command line, then runs runlatch.exe (beside
// it) in the console with the command line that follows one blank later,
// and ends with its exit code.
#include <windows.h>

#include <string>

int main() {
  const wchar_t* line = ::GetCommandLineW();
  // This program's own name, then the event's name.
  if (*line == L'"') {
    for (++line; *line != L'\0' && *line != L'"'; ++line) {
    }
    if (*line == L'"') ++line;
  } else {
    while (*line != L'\0' && *line != L' ') ++line;
  }
  while (*line == L' ') ++line;
  std::wstring event_name;
  while (*line != L'\0' && *line != L' ') event_name += *line++;
  if (*line == L' ') ++line;
  std::wstring command_line = line;

  HANDLE go = ::OpenEventW(SYNCHRONIZE, FALSE, event_name.c_str());
  if (go == nullptr || ::WaitForSingleObject(go, 30000) != WAIT_OBJECT_0) return 101;

  wchar_t self[MAX_PATH] = {};
  DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring program(self, length);
  program = program.substr(0, program.find_last_of(L'\\') + 1) + L"runlatch.exe";

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &child)) {
    return 102;
  }
  if (::WaitForSingleObject(child.hProcess, 60000) != WAIT_OBJECT_0) {
    ::TerminateProcess(child.hProcess, 103);
    return 103;
  }
  DWORD code = 104;
  ::GetExitCodeProcess(child.hProcess, &code);
  return static_cast<int>(code);
}
