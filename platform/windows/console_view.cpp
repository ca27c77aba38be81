#include "platform/windows/console_view.h"

#include <windows.h>

#include "platform/windows/system_library.h"

namespace runlatch {
namespace {

// The class of the window a pseudo console (Windows Terminal, ssh, an
// editor's terminal) gives in place of its own: hidden, or shown only as
// the terminal's window is, while the terminal shows the console.
constexpr wchar_t pseudo_console_class[] = L"PseudoConsoleWindow";

bool same_text(const wchar_t* a, const wchar_t* b) {
  while (*a != L'\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

}  // namespace

bool anyone_sees(const ConsoleView& view) {
  if (!view.station_visible) return false;
  switch (view.window) {
    case ConsoleWindow::none:
      return view.shown_without_window;
    case ConsoleWindow::hidden:
      return false;
    case ConsoleWindow::shown:
    case ConsoleWindow::terminal:
      return true;
  }
  return false;
}

ConsoleView look_at_console() {
  ConsoleView view;
  view.shown_without_window =
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  // Looked up only now, so that no run but one with a report to answer
  // needs the window manager's library.
  HMODULE user = load_system_library(L"user32.dll");
  using ProcessStation = HWINSTA(WINAPI*)();
  using ObjectInformation = BOOL(WINAPI*)(HANDLE, int, PVOID, DWORD, LPDWORD);
  using WindowVisible = BOOL(WINAPI*)(HWND);
  using ClassName = int(WINAPI*)(HWND, LPWSTR, int);
  auto process_station = library_function<ProcessStation>(user, "GetProcessWindowStation");
  auto object_information = library_function<ObjectInformation>(user, "GetUserObjectInformationW");
  auto window_visible = library_function<WindowVisible>(user, "IsWindowVisible");
  auto class_name = library_function<ClassName>(user, "GetClassNameW");
  // Without them nothing can tell that anyone sees it.
  if (process_station == nullptr || object_information == nullptr || window_visible == nullptr ||
      class_name == nullptr) {
    return view;
  }
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  HWINSTA station = process_station();
  view.station_visible = station != nullptr &&
                         object_information(station, UOI_FLAGS, &flags, sizeof flags, &needed) &&
                         (flags.dwFlags & WSF_VISIBLE) != 0;
  HWND window = ::GetConsoleWindow();
  if (window == nullptr) return view;
  wchar_t name[64] = {};
  if (class_name(window, name, 64) > 0 && same_text(name, pseudo_console_class)) {
    view.window = ConsoleWindow::terminal;
  } else {
    view.window = window_visible(window) ? ConsoleWindow::shown : ConsoleWindow::hidden;
  }
  return view;
}

}  // namespace runlatch
