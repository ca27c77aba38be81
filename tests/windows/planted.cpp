// A library placed beside a program under a system library's name: loaded,
// it leaves NAME.loaded beside itself, and as userenv.dll it names a
// profile folder of its own, "planted" beside it.
#include <windows.h>

namespace {

// This library's own path, and its length.
DWORD own_path(wchar_t (&path)[MAX_PATH + 16]) {
  HMODULE self = nullptr;
  ::GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&own_path), &self);
  return ::GetModuleFileNameW(self, path, MAX_PATH);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    wchar_t path[MAX_PATH + 16] = {};
    DWORD length = own_path(path);
    ::lstrcpyW(path + length, L".loaded");
    HANDLE marker = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (marker != INVALID_HANDLE_VALUE) ::CloseHandle(marker);
  }
  return TRUE;
}

extern "C" __declspec(dllexport) BOOL WINAPI
    GetUserProfileDirectoryW(HANDLE, LPWSTR folder, LPDWORD size) {
  wchar_t path[MAX_PATH + 16] = {};
  DWORD length = own_path(path);
  while (length > 0 && path[length - 1] != L'\\') --length;
  ::lstrcpyW(path + length, L"planted");
  DWORD needed = static_cast<DWORD>(::lstrlenW(path)) + 1;
  if (folder == nullptr || *size < needed) {
    *size = needed;
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  ::lstrcpyW(folder, path);
  *size = needed;
  return TRUE;
}
