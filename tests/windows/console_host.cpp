// Holds a console of its own for a test: started with a console that has no
// window, it waits until the test has attached to that console and signals
// NAME-go (NAME is the first word of its command line), then runs
// runlatch.exe (beside it) in the console with the command line that follows
// one blank later. When that has ended it signals NAME-ended and keeps the
// console until NAME-done, so that the test can read the screen; then it
// ends with runlatch.exe's exit code.
#include <windows.h>

#include <string>

// Ctrl-C and Ctrl-Break in the console are for runlatch.exe and its
// command; a routine, unlike the ignore flag, is not inherited.
BOOL WINAPI ignore_break_keys(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

int main() {
  ::SetConsoleCtrlHandler(ignore_break_keys, TRUE);
  const wchar_t* line = ::GetCommandLineW();
  // This program's own name, then the events' name.
  if (*line == L'"') {
    for (++line; *line != L'\0' && *line != L'"'; ++line) {
    }
    if (*line == L'"') ++line;
  } else {
    while (*line != L'\0' && *line != L' ') ++line;
  }
  while (*line == L' ') ++line;
  std::wstring name;
  while (*line != L'\0' && *line != L' ') name += *line++;
  if (*line == L' ') ++line;
  std::wstring command_line = line;

  HANDLE go = ::OpenEventW(SYNCHRONIZE, FALSE, (name + L"-go").c_str());
  HANDLE ended = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, (name + L"-ended").c_str());
  HANDLE done = ::OpenEventW(SYNCHRONIZE, FALSE, (name + L"-done").c_str());
  if (go == nullptr || ended == nullptr || done == nullptr) return 101;
  if (::WaitForSingleObject(go, 30000) != WAIT_OBJECT_0) return 101;

  wchar_t self[MAX_PATH] = {};
  DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring program(self, length);
  program = program.substr(0, program.find_last_of(L'\\') + 1) + L"runlatch.exe";

  // RUNLATCH_TEST_INPUT and RUNLATCH_TEST_OUTPUT, when set, name files for
  // runlatch.exe's standard input and output in place of the console.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // On the desktop this host was started on, as Windows hands it on by
  // itself (wine only to a parent that has used the window manager).
  STARTUPINFOW own{};
  own.cb = sizeof own;
  ::GetStartupInfoW(&own);
  startup.lpDesktop = own.lpDesktop;
  BOOL inherit = FALSE;
  wchar_t input_name[MAX_PATH] = {};
  wchar_t output_name[MAX_PATH] = {};
  bool input_file = ::GetEnvironmentVariableW(L"RUNLATCH_TEST_INPUT", input_name, MAX_PATH) > 0;
  bool output_file = ::GetEnvironmentVariableW(L"RUNLATCH_TEST_OUTPUT", output_name, MAX_PATH) > 0;
  if (input_file || output_file) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput =
        ::CreateFileW(input_file ? input_name : L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
    startup.hStdOutput = output_file ? ::CreateFileW(output_name, GENERIC_WRITE, FILE_SHARE_READ,
                                                     &inherited, CREATE_ALWAYS, 0, nullptr)
                                     : ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                                     OPEN_EXISTING, 0, nullptr);
    startup.hStdError = startup.hStdOutput;
    inherit = TRUE;
  }
  PROCESS_INFORMATION child{};
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, inherit, 0, nullptr,
                        nullptr, &startup, &child)) {
    return 102;
  }
  DWORD code = 103;
  if (::WaitForSingleObject(child.hProcess, 60000) == WAIT_OBJECT_0) {
    ::GetExitCodeProcess(child.hProcess, &code);
  } else {
    ::TerminateProcess(child.hProcess, 103);
  }
  ::SetEvent(ended);
  ::WaitForSingleObject(done, 60000);
  return static_cast<int>(code);
}
