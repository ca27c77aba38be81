#include "platform/windows/system_library.h"

#include <string>

namespace runlatch {

void search_system_folder_only() {
  // Looked up, so that a system without it still runs the program.
  using SetDefaultDirectories = BOOL(WINAPI*)(DWORD);
  auto set_default = library_function<SetDefaultDirectories>(::GetModuleHandleW(L"kernel32.dll"),
                                                             "SetDefaultDllDirectories");
  if (set_default != nullptr) set_default(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

HMODULE load_system_library(const wchar_t* name) {
  HMODULE library = ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library != nullptr || ::GetLastError() != ERROR_INVALID_PARAMETER) return library;
  // A system that does not know the flag: the full path in the system
  // folder, whose own libraries are then looked for there first.
  wchar_t folder[MAX_PATH + 1] = {};
  UINT length = ::GetSystemDirectoryW(folder, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return nullptr;
  std::wstring path(folder, length);
  path += L'\\';
  path += name;
  return ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace runlatch
