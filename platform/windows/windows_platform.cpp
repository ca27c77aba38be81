#include "platform/windows/windows_platform.h"

#include <windows.h>

#include "platform/code_page_437.h"
#include "platform/windows/console_view.h"
#include "platform/windows/file_kind.h"
#include "platform/windows/file_path.h"
#include "platform/windows/holder_mark.h"
#include "platform/windows/system_library.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_errors.h"

namespace runlatch {
namespace {

// The lock: one byte far beyond any data, so that the lock, which Windows
// enforces on the bytes it covers, never stands in the way of a read or a
// write of the log. The holder's mark lies in an area of its own
// (holder_mark.h).
constexpr std::uint64_t lock_offset = 0x7FFFFFFF00000000;

HANDLE as_handle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
FileHandle as_file(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }

Failure last_failure() { return failure_from_windows_error(::GetLastError()); }

// Files are opened sharing reading, writing and deleting with others (the
// way to run a command again is to delete the log, also while a copy has
// it open), and never inherited by the command, by the long form of their
// path, so that a profile folder may be longer than 260 characters. Only a
// plain file on a disk is taken: a device at the path is refused by its
// name before it is opened, whatever opening it would do, and any other (a
// link to one, a volume, a pipe) once opened, before anything is read or
// written.
HANDLE open_shared(const std::string& path, DWORD access, DWORD disposition) {
  if (path.empty()) {
    ::SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::wstring name = long_path(utf16_of(path));
  if (names_a_device(name)) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // Reading its attributes, to see what it is.
  HANDLE file = ::CreateFileW(name.c_str(), access | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE && !is_plain_file(facts_of(file))) {
    ::CloseHandle(file);
    ::SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

// Bytes of the lock's areas, locked without waiting (exclusive or shared),
// or given back.
OVERLAPPED at_offset(std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

bool lock_bytes(HANDLE file, std::uint64_t offset, std::uint64_t count, bool exclusive) {
  OVERLAPPED at = at_offset(offset);
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  return ::LockFileEx(file, flags, 0, static_cast<DWORD>(count), static_cast<DWORD>(count >> 32),
                      &at) != 0;
}

void unlock_bytes(HANDLE file, std::uint64_t offset, std::uint64_t count) {
  OVERLAPPED at = at_offset(offset);
  ::UnlockFileEx(file, 0, static_cast<DWORD>(count), static_cast<DWORD>(count >> 32), &at);
}

// Whether another handle holds a lock on any of the mark area's bytes
// tried. A shared lock of one's own is refused only where another holds an
// exclusive one.
class HandleMarkProbe final : public MarkProbe {
 public:
  explicit HandleMarkProbe(HANDLE file) : file_(file) {}
  bool marked(std::uint64_t first, std::uint64_t count) override {
    if (lock_bytes(file_, mark_area_start + first, count, false)) {
      unlock_bytes(file_, mark_area_start + first, count);
      return false;
    }
    return ::GetLastError() == ERROR_LOCK_VIOLATION;
  }

 private:
  HANDLE file_;
};

// The mark's byte, taken while a waiting copy may be trying it for a moment.
bool take_mark(HANDLE file, std::uint64_t mark) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (lock_bytes(file, mark_area_start + mark, 1, true)) return true;
    ::Sleep(attempt < 10 ? 0 : 1);
  }
  return false;
}

// The same file: the same volume and the same file index on it. A file
// whose deletion waits for its last handle to be closed is no longer the
// log.
bool same_file(HANDLE a, HANDLE b) {
  for (HANDLE file : {a, b}) {
    FILE_STANDARD_INFO standard{};
    if (::GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) &&
        standard.DeletePending) {
      return false;
    }
  }
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  return ::GetFileInformationByHandle(a, &first) && ::GetFileInformationByHandle(b, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

void write_all(HANDLE handle, const char* bytes, std::size_t size) {
  while (size > 0) {
    DWORD put = 0;
    DWORD asked = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
    if (!::WriteFile(handle, bytes, asked, &put, nullptr) || put == 0) return;
    bytes += put;
    size -= put;
  }
}

bool is_console_handle(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         ::GetFileType(handle) == FILE_TYPE_CHAR && ::GetConsoleMode(handle, &mode);
}

// Swallows the break keys while the program's own steps run and while it
// waits for the command, which gets them as usual: a handler routine is
// not inherited. Closing the console, logging off and shutting down go on
// to the system's own handling.
BOOL WINAPI swallow_break_keys(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

// The profile folder as the system knows it, for a user whose USERPROFILE
// is unset or empty. Looked up on demand, so that the usual start needs no
// more libraries than the kernel's.
std::wstring system_profile_folder() {
  using OpenToken = BOOL(WINAPI*)(HANDLE, DWORD, PHANDLE);
  using ProfileFolder = BOOL(WINAPI*)(HANDLE, LPWSTR, LPDWORD);
  auto open_token =
      library_function<OpenToken>(load_system_library(L"advapi32.dll"), "OpenProcessToken");
  auto profile_folder = library_function<ProfileFolder>(load_system_library(L"userenv.dll"),
                                                        "GetUserProfileDirectoryW");
  std::wstring folder;
  HANDLE token = nullptr;
  if (open_token && profile_folder && open_token(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    DWORD size = 0;
    profile_folder(token, nullptr, &size);
    if (size > 0) {
      folder.resize(size);
      if (profile_folder(token, folder.data(), &size)) {
        folder.resize(size > 0 ? size - 1 : 0);
      } else {
        folder.clear();
      }
    }
    ::CloseHandle(token);
  }
  return folder;
}

}  // namespace

WindowsPlatform::WindowsPlatform() { search_system_folder_only(); }

std::optional<FatalMessage> WindowsPlatform::start_up() {
  // No system box ever asks about a drive that is not ready or a disk that
  // is write-protected: the errors come back as codes. The command gets the
  // mode found here, and the end puts it back.
  error_mode_found_ = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  ::SetErrorMode(error_mode_found_ | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  error_mode_set_ = true;
  return std::nullopt;
}

namespace {

// The switches Windows users try first. The version line ends in CR LF, as
// the lines of Windows console programs do.
constexpr HelpSpelling help_words[] = {
    {"/?", HelpRequest::usage_screen},
    {"-?", HelpRequest::usage_screen},
    {"--version", HelpRequest::version},
};

}  // namespace

HelpSpellings WindowsPlatform::help_spellings() {
  return {help_words, sizeof help_words / sizeof help_words[0], "\r\n"};
}

// The raw command line, with the program's name taken off as Windows takes
// it: up to the closing quote when it starts with one, else up to the first
// blank or tab. The rest stands exactly as typed.
std::string WindowsPlatform::command_line() {
  const wchar_t* line = ::GetCommandLineW();
  if (line == nullptr) return {};
  const wchar_t* at = line;
  if (*at == L'"') {
    ++at;
    while (*at != L'\0' && *at != L'"') ++at;
    if (*at == L'"') ++at;
  } else {
    while (*at != L'\0' && *at != L' ' && *at != L'\t') ++at;
  }
  return utf8_of(at);
}

CalendarDate WindowsPlatform::today() {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay};
}

// USERPROFILE, else the profile folder the system gives.
std::string WindowsPlatform::run_log_folder() {
  std::wstring folder;
  DWORD size = ::GetEnvironmentVariableW(L"USERPROFILE", nullptr, 0);
  if (size > 1) {
    folder.resize(size);
    size = ::GetEnvironmentVariableW(L"USERPROFILE", folder.data(), size);
    folder.resize(size);
  }
  if (folder.empty()) folder = system_profile_folder();
  return utf8_of(folder);
}

OpenResult WindowsPlatform::open_file(const std::string& path, OpenAccess access) {
  DWORD wanted = access == OpenAccess::read_only ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  HANDLE file = open_shared(path, wanted, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return {no_file, last_failure()};
  return {as_file(file), Failure::none};
}

OpenResult WindowsPlatform::create_file(const std::string& path) {
  // OPEN_ALWAYS: a log another copy created a moment ago is opened as it is.
  HANDLE file = open_shared(path, GENERIC_WRITE, OPEN_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    // Nothing but the path can be missing when a file is made: a drive that
    // does not exist says "file not found" here.
    if (error == ERROR_FILE_NOT_FOUND) return {no_file, Failure::path_not_found};
    return {no_file, failure_from_windows_error(error)};
  }
  return {as_file(file), Failure::none};
}

TransferResult WindowsPlatform::read_file(FileHandle file, char* buffer, std::size_t size) {
  DWORD got = 0;
  DWORD asked = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (!::ReadFile(as_handle(file), buffer, asked, &got, nullptr)) {
    DWORD error = ::GetLastError();
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return {0, Failure::none};
    return {0, failure_from_windows_error(error)};
  }
  return {got, Failure::none};
}

TransferResult WindowsPlatform::write_file(FileHandle file, const char* bytes, std::size_t size) {
  std::size_t stored = 0;
  while (stored < size) {
    std::size_t left = size - stored;
    DWORD asked = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD put = 0;
    if (!::WriteFile(as_handle(file), bytes + stored, asked, &put, nullptr)) {
      DWORD error = ::GetLastError();
      // A full disk stores part and refuses the rest: a short write.
      if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) break;
      return {stored, failure_from_windows_error(error)};
    }
    if (put == 0) break;
    stored += put;
  }
  return {stored, Failure::none};
}

SeekResult WindowsPlatform::seek_file(FileHandle file, std::uint64_t offset, SeekFrom from) {
  LARGE_INTEGER distance{};
  distance.QuadPart = static_cast<LONGLONG>(offset);
  LARGE_INTEGER at{};
  if (!::SetFilePointerEx(as_handle(file), distance, &at,
                          from == SeekFrom::end ? FILE_END : FILE_BEGIN)) {
    return {0, last_failure()};
  }
  return {static_cast<std::uint64_t>(at.QuadPart), Failure::none};
}

// The file's data and what the system keeps of it, out of the system's
// cache and the drive's; on NTFS a new file's name in its folder with it.
Failure WindowsPlatform::commit_file(FileHandle file, const std::string&, bool) {
  if (::FlushFileBuffers(as_handle(file))) return Failure::none;
  return commit_failure_from_windows_error(::GetLastError());
}

Failure WindowsPlatform::close_file(FileHandle file) {
  if (!::CloseHandle(as_handle(file))) return last_failure();
  return Failure::none;
}

OpenResult WindowsPlatform::open_lock_file(const std::string& path) {
  return open_file(path, OpenAccess::read_only);
}

LockAttempt WindowsPlatform::try_lock_file(FileHandle file) {
  HANDLE handle = as_handle(file);
  if (lock_bytes(handle, lock_offset, 1, true)) {
    lock_held_ = true;
    // The turn's value: the moment's count of the finest clock, so that a
    // later process with this id marks another value; one more than this
    // copy's last turn where the clock has not moved.
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    std::uint16_t turn = static_cast<std::uint16_t>(now.QuadPart);
    if (turn == last_turn_) ++turn;
    last_turn_ = turn;
    mark_ = holder_mark(::GetCurrentProcessId(), turn);
    mark_held_ = take_mark(handle, mark_);
    return {LockState::locked};
  }
  DWORD error = ::GetLastError();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
    HandleMarkProbe probe(handle);
    holder_seen_ = read_holder(probe, holder_seen_);
    return {LockState::busy, holder_seen_};
  }
  // A file system that cannot lock.
  if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
      error == ERROR_INVALID_PARAMETER) {
    return {LockState::unsupported};
  }
  return {LockState::failed, 0, failure_from_windows_error(error)};
}

// A file deleted while it is open stays at its path, where the system
// deletes names only once every handle is closed: it is no longer the log.
bool WindowsPlatform::is_file_at(FileHandle file, const std::string& path) {
  HANDLE named = ::CreateFileW(long_path(utf16_of(path)).c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  bool same = same_file(as_handle(file), named);
  ::CloseHandle(named);
  return same;
}

bool WindowsPlatform::is_same_file(FileHandle a, FileHandle b) {
  return same_file(as_handle(a), as_handle(b));
}

// The mark first, so that no waiter takes the next holder's mark for this
// one's; then the lock. Closing the handle gives them back too, but in a
// time the system does not promise.
void WindowsPlatform::close_lock_file(FileHandle file) {
  HANDLE handle = as_handle(file);
  if (lock_held_) {
    if (mark_held_) unlock_bytes(handle, mark_area_start + mark_, 1);
    unlock_bytes(handle, lock_offset, 1);
  }
  mark_held_ = false;
  lock_held_ = false;
  holder_seen_ = 0;
  ::CloseHandle(handle);
}

std::uint64_t WindowsPlatform::monotonic_ms() { return ::GetTickCount64(); }

void WindowsPlatform::sleep_ms(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

bool WindowsPlatform::is_console(StandardHandle handle) {
  return is_console_handle(
      ::GetStdHandle(handle == StandardHandle::input ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE));
}

void WindowsPlatform::write_output(std::string_view bytes) {
  write_all(::GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), bytes.size());
}

// The console screen buffer that shows the display: standard output when it
// is the console, else the console of the process if it has one, else none.
void* WindowsPlatform::display() {
  if (display_looked_for_) return display_;
  display_looked_for_ = true;
  HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (is_console_handle(output)) {
    display_ = output;
    return display_;
  }
  HANDLE console =
      ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (is_console_handle(console)) {
    display_ = console;
  } else if (console != INVALID_HANDLE_VALUE) {
    ::CloseHandle(console);
  }
  return display_;
}

void WindowsPlatform::clear_display() {
  HANDLE screen = static_cast<HANDLE>(display());
  if (screen == nullptr) return;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(screen, &info)) return;
  DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  COORD origin{0, 0};
  DWORD done = 0;
  ::FillConsoleOutputCharacterW(screen, L' ', cells, origin, &done);
  ::FillConsoleOutputAttribute(screen, info.wAttributes, cells, origin, &done);
  ::SetConsoleCursorPosition(screen, origin);
}

void WindowsPlatform::write_console(const std::u16string& text) {
  HANDLE screen = static_cast<HANDLE>(display());
  if (screen == nullptr || text.empty()) return;
  DWORD done = 0;
  ::WriteConsoleW(screen, reinterpret_cast<const wchar_t*>(text.data()),
                  static_cast<DWORD>(text.size()), &done, nullptr);
}

// The console shows Unicode: each code page 437 byte as its character, so
// that the rule is the double line whatever the console's code page.
void WindowsPlatform::write_display(std::string_view bytes) {
  std::u16string shown;
  shown.reserve(bytes.size());
  for (char byte : bytes) shown += code_page_437_code_point(static_cast<unsigned char>(byte));
  write_console(shown);
}

void WindowsPlatform::end_display_line() { write_console(u"\r\n"); }

void WindowsPlatform::prepare_key_wait() {
  DWORD saved = 0;
  key_wait_console_ = ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &saved) != 0;
  key_wait_mode_ = saved;
}

void WindowsPlatform::read_key() {
  if (!key_wait_console_) return;
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = key_wait_mode_;
  // Every key typed so far is dropped; the input is looked at first, since
  // some consoles drop only what has been looked at.
  DWORD pending = 0;
  ::GetNumberOfConsoleInputEvents(input, &pending);
  ::FlushConsoleInputBuffer(input);
  // Processed input off: Ctrl-C is a key like any other here.
  ::SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT |
                                                      ENABLE_ECHO_INPUT));
  for (;;) {
    INPUT_RECORD record{};
    DWORD read = 0;
    if (!::ReadConsoleInputW(input, &record, 1, &read)) break;
    if (read == 0 || record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    // Shift, Ctrl, Alt and the lock keys alone are no key to answer with,
    // as with the system's own "Press any key".
    switch (record.Event.KeyEvent.wVirtualKeyCode) {
      case VK_SHIFT:
      case VK_CONTROL:
      case VK_MENU:
      case VK_CAPITAL:
      case VK_NUMLOCK:
      case VK_SCROLL:
      case VK_LWIN:
      case VK_RWIN:
        continue;
      default:
        break;
    }
    break;
  }
  ::SetConsoleMode(input, saved);
}

bool WindowsPlatform::console_is_seen() { return anyone_sees(look_at_console()); }

void WindowsPlatform::save_break_setting_and_disable() {
  break_handler_set_ = ::SetConsoleCtrlHandler(swallow_break_keys, TRUE) != 0;
}

// The handler stays until the process ends: it is the program's own and
// changes nothing for anyone else, and taken out before the end, a Ctrl-C
// in between would end the program with another exit code than 0.
void WindowsPlatform::restore_break_setting() {}

bool WindowsPlatform::environment_entry(std::size_t index, std::string_view& entry) {
  if (!environment_read_) {
    environment_read_ = true;
    wchar_t* block = ::GetEnvironmentStringsW();
    if (block != nullptr) {
      for (const wchar_t* at = block; *at != L'\0';) {
        std::size_t length = 0;
        while (at[length] != L'\0') ++length;
        environment_.push_back(utf8_of(std::wstring_view(at, length)));
        at += length + 1;
      }
      ::FreeEnvironmentStringsW(block);
    }
  }
  if (index >= environment_.size()) return false;
  entry = environment_[index];
  return true;
}

const std::string& WindowsPlatform::default_interpreter() {
  if (default_interpreter_.empty()) {
    wchar_t folder[MAX_PATH + 1] = {};
    UINT length = ::GetSystemDirectoryW(folder, MAX_PATH + 1);
    std::wstring path(folder, length <= MAX_PATH ? length : 0);
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    default_interpreter_ = utf8_of(path + L"cmd.exe");
  }
  return default_interpreter_;
}

LaunchOutcome WindowsPlatform::run_interpreter(const std::string& path, std::string_view command,
                                               bool) {
  if (path.empty()) return LaunchOutcome::cannot_start;
  std::wstring program = utf16_of(path);
  // cmd runs what stands between the outer quotes of /S /C "..." exactly;
  // plain /C would take the quotes off a command that begins with one, such
  // as "C:\Program Files\x.exe" "a b". Any other interpreter gets the DOS
  // form.
  std::wstring line = L"\"" + program + L"\"";
  if (names_cmd(program)) {
    line += L" /S /C \"" + utf16_of(command) + L"\"";
  } else {
    line += L" /C " + utf16_of(command);
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  // The command gets the error mode found at start.
  ::SetErrorMode(error_mode_found_);
  BOOL started = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  nullptr, &startup, &child);
  DWORD error = ::GetLastError();
  ::SetErrorMode(error_mode_found_ | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  if (!started) return launch_outcome_from_windows_error(error);
  ::CloseHandle(child.hThread);
  ::WaitForSingleObject(child.hProcess, INFINITE);
  ::CloseHandle(child.hProcess);
  return LaunchOutcome::finished;
}

void WindowsPlatform::exit_process(int code) {
  if (error_mode_set_) ::SetErrorMode(error_mode_found_);
  ::ExitProcess(static_cast<UINT>(code));
}

}  // namespace runlatch
