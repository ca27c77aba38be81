// runlatch.exe end to end on Windows (and under wine), started the way
// Windows starts programs: CreateProcessW with an exact command line and an
// exact environment block, the standard handles on pipes or in a console of
// its own. Then the exit code, the bytes of the output and of the run log.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "usage_screen.h"

namespace {

constexpr DWORD run_limit_ms = 20000;

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                   0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
  return out;
}

// The folder this test program lies in, where runlatch.exe and the helper
// programs lie too.
std::wstring program_folder() {
  wchar_t path[MAX_PATH] = {};
  DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring text(path, length);
  return text.substr(0, text.find_last_of(L'\\') + 1);
}

std::wstring runlatch_exe() { return program_folder() + L"runlatch.exe"; }
std::wstring probe_exe() { return program_folder() + L"probe.exe"; }

std::wstring system_cmd() {
  wchar_t folder[MAX_PATH] = {};
  UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  return std::wstring(folder, length) + L"\\cmd.exe";
}

std::string today() {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  char text[16];
  std::snprintf(text, sizeof text, "%02u-%02u-%04u", now.wMonth, now.wDay, now.wYear);
  return text;
}

// The file's bytes from the offset on.
std::string read_bytes(const std::wstring& path, std::uint64_t from = 0) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(missing)";
  LARGE_INTEGER size{};
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(from);
  if (from > 0 &&
      (!::GetFileSizeEx(file, &size) || static_cast<std::uint64_t>(size.QuadPart) < from ||
       !::SetFilePointerEx(file, at, nullptr, FILE_BEGIN))) {
    ::CloseHandle(file);
    return "(shorter)";
  }
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    bytes.append(buffer, got);
  ::CloseHandle(file);
  return bytes;
}

void write_bytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
  ::CloseHandle(file);
}

bool exists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The folder and all in it, by the \\?\ form of its full path, which
// reaches past 260 characters and takes parts named like devices as they
// stand.
void remove_tree(const std::wstring& folder) {
  if (folder.compare(0, 4, L"\\\\?\\") != 0) {
    remove_tree(L"\\\\?\\" + folder);
    return;
  }
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring path = folder + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        remove_tree(path);
      } else {
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(path.c_str());
      }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  ::RemoveDirectoryW(folder.c_str());
}

using runlatch_test::usage_lines;
using runlatch_test::usage_rule_length;
using runlatch_test::usage_rule_line;

std::string redirected_usage() { return runlatch_test::usage_screen(); }

std::string report(const char* message, const char* step) {
  return std::string("\r\n") + message + " in module RUNLATCH at address 0000:" + step + "\r\n";
}

struct Outcome {
  bool ended = false;
  DWORD exit_code = 0;
  std::string output;  // standard output and standard error
};

struct Started {
  PROCESS_INFORMATION process{};
  HANDLE output = nullptr;  // our end of the pipe
};

// The environment block: the entries exactly as given, in that order.
std::wstring environment_block(const std::vector<std::wstring>& entries) {
  std::wstring block;
  for (const std::wstring& entry : entries) {
    block += entry;
    block += L'\0';
  }
  if (entries.empty()) block += L'\0';
  block += L'\0';
  return block;
}

Started start(const std::wstring& application, const std::wstring& command_line,
              const std::vector<std::wstring>& environment, const std::wstring& folder,
              DWORD flags = 0) {
  Started started;
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&started.output, &write_end, &inherited, 0)) return started;
  ::SetHandleInformation(started.output, HANDLE_FLAG_INHERIT, 0);
  HANDLE nothing = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherited, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  std::wstring line = command_line;
  std::wstring block = environment_block(environment);
  // Wine, busy with many tests at once, now and then fails a start with an
  // internal error before the program runs at all; that start is tried again.
  BOOL created = FALSE;
  DWORD error = 0;
  for (int attempt = 0; attempt < 3 && !created; ++attempt) {
    if (attempt > 0) ::Sleep(50);
    created =
        ::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE,
                         CREATE_UNICODE_ENVIRONMENT | flags, block.data(),
                         folder.empty() ? nullptr : folder.c_str(), &startup, &started.process);
    error = created ? 0 : ::GetLastError();
    if (error != ERROR_INTERNAL_ERROR) break;
  }
  if (!created) {
    ADD_FAILURE() << "CreateProcessW failed: " << error;
    ::CloseHandle(started.output);
    started.output = nullptr;
  }
  ::CloseHandle(write_end);
  ::CloseHandle(nothing);
  return started;
}

Outcome finish(Started& started) {
  Outcome run;
  if (started.output == nullptr) return run;
  std::thread reader([&] {
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(started.output, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      run.output.append(buffer, got);
    }
  });
  if (::WaitForSingleObject(started.process.hProcess, run_limit_ms) == WAIT_OBJECT_0) {
    run.ended = true;
    ::GetExitCodeProcess(started.process.hProcess, &run.exit_code);
  } else {
    ::TerminateProcess(started.process.hProcess, 99);
  }
  reader.join();
  ::CloseHandle(started.output);
  ::CloseHandle(started.process.hThread);
  ::CloseHandle(started.process.hProcess);
  return run;
}

class WindowsHost : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    DWORD length = ::GetTempPathW(MAX_PATH, temp);
    // Short, so that paths in commands stay within a command's 124 characters.
    static int count = 0;
    folder_ = std::wstring(temp, length) + L"rl" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
              std::to_wstring(++count);
    remove_tree(folder_);
    ASSERT_TRUE(::CreateDirectoryW(folder_.c_str(), nullptr));
    profile_ = folder_ + L"\\profile";
    ASSERT_TRUE(::CreateDirectoryW(profile_.c_str(), nullptr));
    log_ = profile_ + L"\\RUNLATCH.LOG";
  }
  void TearDown() override { remove_tree(folder_); }

 public:
  void put_log(const std::string& bytes) { write_bytes(log_, bytes); }

  // A plain environment: the profile, the system's folders, and the probe
  // as the interpreter unless the test says otherwise.
  std::vector<std::wstring> environment(const std::vector<std::wstring>& interpreter) const {
    std::vector<std::wstring> entries = {L"SystemRoot=C:\\windows",
                                         L"PATH=C:\\windows\\system32;C:\\windows",
                                         L"USERPROFILE=" + profile_};
    entries.insert(entries.end(), interpreter.begin(), interpreter.end());
    return entries;
  }
  std::vector<std::wstring> probe_environment() const {
    return environment({L"ComSpec=" + probe_exe()});
  }

  // runlatch.exe started with this text behind its name.
  Outcome runlatch(const std::wstring& tail, const std::vector<std::wstring>& entries) {
    Started started = start(runlatch_exe(), L"runlatch.exe" + tail, entries, folder_);
    return finish(started);
  }
  Outcome runlatch(const std::wstring& tail) { return runlatch(tail, probe_environment()); }

  // What the probe prints for an interpreter started with the DOS form.
  static std::string probe_line(const std::string& command) {
    return "[\"" + utf8(probe_exe()) + "\" /C " + command + "]\r\n";
  }

  std::wstring folder_;
  std::wstring profile_;
  std::wstring log_;
};

// The command tail comes from the raw command line.
struct TailCase {
  const char* name;
  std::wstring command_line;  // behind the program's name
  bool usage;
};

void PrintTo(const TailCase& tail, std::ostream* out) { *out << tail.name; }

class CommandTail : public WindowsHost, public ::testing::WithParamInterface<TailCase> {};

TEST_P(CommandTail, UsageScreenOnlyForAQuestionMarkInColumnOne) {
  const TailCase& tail = GetParam();
  Outcome run = runlatch(tail.command_line);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.output, tail.usage ? redirected_usage() : "");
  EXPECT_FALSE(exists(log_));
}

INSTANTIATE_TEST_SUITE_P(
    RawCommandLine, CommandTail,
    ::testing::Values(TailCase{"plain", L" ?", true},
                      TailCase{"blanks_before", L"    ?anything", true},
                      // Unquoted, the name goes on to the first blank.
                      TailCase{"no_blank_after_name", L"?", false},
                      // A tab ends the program's name but is the tail's first character.
                      TailCase{"tab_before", L"\t?", false},
                      TailCase{"blank_then_tab", L" \t?", false},
                      // Quotes are part of the tail.
                      TailCase{"quoted", L" \"?\"", false}, TailCase{"empty", L"", false},
                      TailCase{"blanks_only", L"     ", false},
                      TailCase{"marker_and_blank", L" 00-00-0000 ", false},
                      TailCase{"not_today", L" 01-01-1999 echo x", false},
                      TailCase{"no_leading_zeros", L" 1-1-2026 DIR", false}),
    [](const ::testing::TestParamInfo<TailCase>& info) { return std::string(info.param.name); });

TEST_F(WindowsHost, QuotedProgramNameEndsAtItsClosingQuote) {
  // The name as a shell writes it for a path with blanks, the tail right
  // behind the closing quote.
  std::wstring line = L"\"" + runlatch_exe() + L"\"?";
  Started started = start(runlatch_exe(), line, probe_environment(), folder_);
  Outcome run = finish(started);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.output, redirected_usage());

  line = L"\"" + runlatch_exe() + L"\" 00-00-0000  echo  Two  ";
  started = start(runlatch_exe(), line, probe_environment(), folder_);
  run = finish(started);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.output, probe_line(" echo  Two  "));
  EXPECT_EQ(read_bytes(log_), today() + "  ECHO  TWO  \r\n");
}

TEST_F(WindowsHost, UsageScreenRedirectedIsExactly338Bytes) {
  Outcome run = runlatch(L" ?");
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.output.size(), 338u);
  EXPECT_EQ(run.output, redirected_usage());
}

// What Windows users type for help. Nothing of the run log is read or
// written, so a log with today's record stays as it is.
TEST_F(WindowsHost, HelpSwitchesShowTheUsageScreenAndVersionItsOneLine) {
  const std::string version = std::string("runlatch ") + RUNLATCH_VERSION + "\r\n";
  struct Call {
    const wchar_t* tail;
    std::string output;
  };
  const Call calls[] = {
      {L" /?", redirected_usage()},
      {L" -?", redirected_usage()},
      {L"   /?", redirected_usage()},
      {L" --version", version},
      // Anything else keeps the tail rules: too short, or no date.
      {L" /? ", ""},
      {L" /?x", ""},
      {L" --VERSION", ""},
      {L" \"/?\"", ""},
      {L" --help", ""},
      {L" /? 00-00-0000 echo ran", ""},
  };
  const std::string log = today() + " ECHO RAN\r\n";
  write_bytes(log_, log);
  for (const Call& call : calls) {
    SCOPED_TRACE(utf8(call.tail));
    Outcome run = runlatch(call.tail);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.output, call.output);
    EXPECT_EQ(read_bytes(log_), log);
  }
}

TEST_F(WindowsHost, LaunchesOnceADayAndRecordsInTheProfileFolder) {
  Outcome first = runlatch(L" 00-00-0000 echo Hello");
  ASSERT_TRUE(first.ended);
  // The probe ended with 3; the program's exit code is 0 all the same.
  EXPECT_EQ(first.exit_code, 0u);
  // Handed over as typed, recorded in capitals.
  EXPECT_EQ(first.output, probe_line("echo Hello"));
  EXPECT_EQ(read_bytes(log_), today() + " ECHO HELLO\r\n");

  Outcome second = runlatch(L" 00-00-0000 echo Hello");
  ASSERT_TRUE(second.ended);
  EXPECT_EQ(second.output, "");
  EXPECT_EQ(read_bytes(log_), today() + " ECHO HELLO\r\n");

  // Today's date as the date field; a stored longer command counts as this one.
  Outcome dated = runlatch(L" " + std::wstring(today().begin(), today().end()) + L" echo");
  ASSERT_TRUE(dated.ended);
  EXPECT_EQ(dated.output, "");

  // Deleting the log lets it run again.
  ASSERT_TRUE(::DeleteFileW(log_.c_str()));
  Outcome again = runlatch(L" 00-00-0000 echo Hello");
  EXPECT_EQ(again.output, probe_line("echo Hello"));
  EXPECT_EQ(read_bytes(log_), today() + " ECHO HELLO\r\n");
}

TEST_F(WindowsHost, DateGateLeavesNoLogBehind) {
  Outcome run = runlatch(L" 12-31-1999 echo never");
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.output, "");
  EXPECT_FALSE(exists(log_));
}

TEST_F(WindowsHost, ExistingLogGrowsByOneRecordWrittenOverAFinalCtrlZ) {
  write_bytes(log_, "01-01-2000 ECHO OLD\r\n\x1A");
  Outcome run = runlatch(L" 00-00-0000 Echo New");
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.output, probe_line("Echo New"));
  EXPECT_EQ(read_bytes(log_), "01-01-2000 ECHO OLD\r\n" + today() + " ECHO NEW\r\n");
}

TEST_F(WindowsHost, CommandWithNonAsciiLettersIsHandedOverAndRecordedInUtf8) {
  Outcome run = runlatch(L" 00-00-0000 echo gr\u00FC\u00DF");
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.output, probe_line("echo gr\xC3\xBC\xC3\x9F"));
  EXPECT_EQ(read_bytes(log_), today() + " ECHO GR\xC3\xBC\xC3\x9F\r\n");
}

// The interpreter: COMSPEC in any letter case, the first entry deciding.
struct InterpreterCase {
  const char* name;
  std::vector<std::wstring> entries;
  bool probe;  // else the system's cmd.exe
};

void PrintTo(const InterpreterCase& use, std::ostream* out) { *out << use.name; }

class Interpreter : public WindowsHost, public ::testing::WithParamInterface<InterpreterCase> {};

TEST_P(Interpreter, FirstComspecInAnyLetterCase) {
  const InterpreterCase& use = GetParam();
  std::vector<std::wstring> entries = environment({});
  for (std::wstring entry : use.entries) {
    std::wstring::size_type at = entry.find(L"%PROBE%");
    if (at != std::wstring::npos) entry.replace(at, 7, probe_exe());
    entries.push_back(entry);
  }
  Outcome run = runlatch(L" 00-00-0000 echo interpreter", entries);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.output, use.probe ? probe_line("echo interpreter") : "interpreter\r\n");
  EXPECT_EQ(read_bytes(log_), today() + " ECHO INTERPRETER\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Comspec, Interpreter,
    ::testing::Values(InterpreterCase{"system_spelling", {L"ComSpec=%PROBE%"}, true},
                      InterpreterCase{"capitals", {L"COMSPEC=%PROBE%"}, true},
                      InterpreterCase{"lower_case", {L"comspec=%PROBE%"}, true},
                      InterpreterCase{"first_decides",
                                      {L"cOmSpEc=%PROBE%", L"COMSPEC=C:\\nowhere\\cmd.exe"},
                                      true},
                      InterpreterCase{"blank_before_equals", {L"COMSPEC =%PROBE%"}, false},
                      InterpreterCase{"none_gives_cmd", {}, false}),
    [](const ::testing::TestParamInfo<InterpreterCase>& info) {
      return std::string(info.param.name);
    });

// Under every name that starts cmd.exe: trailing dots and blanks, which
// Windows takes off, and other letters.
TEST_F(WindowsHost, CmdRunsAQuotedProgramPathWithQuotedArgumentsAsTyped) {
  std::wstring programs = folder_ + L"\\Program Files";
  ASSERT_TRUE(::CreateDirectoryW(programs.c_str(), nullptr));
  std::wstring program = programs + L"\\show args.exe";
  ASSERT_TRUE(::CopyFileW(probe_exe().c_str(), program.c_str(), FALSE));
  std::wstring command = L"\"" + program + L"\" \"a  b\" c";
  std::wstring capitals = system_cmd();
  for (wchar_t& c : capitals) c = static_cast<wchar_t>(std::towupper(c));
  for (const std::wstring& cmd :
       {system_cmd(), system_cmd() + L".", system_cmd() + L" ", system_cmd() + L". .", capitals}) {
    SCOPED_TRACE(utf8(cmd));
    ::DeleteFileW(log_.c_str());
    Outcome run = runlatch(L" 00-00-0000 " + command, environment({L"ComSpec=" + cmd}));
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.output, "[" + utf8(command) + "]\r\n");
  }
}

TEST_F(WindowsHost, FolderInPlaceOfTheLogIsAnAccessError) {
  ASSERT_TRUE(::CreateDirectoryW(log_.c_str(), nullptr));
  Outcome run = runlatch(L" 00-00-0000 echo x");
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.output, report("Path/File access error", "0101"));
}

TEST_F(WindowsHost, MissingProfileFolderIsPathNotFound) {
  std::vector<std::wstring> entries = probe_environment();
  entries[2] = L"USERPROFILE=" + folder_ + L"\\no such folder";
  Outcome run = runlatch(L" 00-00-0000 echo x", entries);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.output, report("Path not found", "0101"));
  EXPECT_FALSE(exists(folder_ + L"\\no such folder"));
}

// The tests that use the system's own profile folder share its log: each
// holds this lock for its whole run, since ctest runs tests side by side.
class SystemProfileLock {
 public:
  SystemProfileLock()
      : mutex_(::CreateMutexW(nullptr, FALSE, L"Local\\runlatch-tests-system-profile")) {
    if (mutex_ != nullptr) ::WaitForSingleObject(mutex_, INFINITE);
  }
  ~SystemProfileLock() {
    if (mutex_ == nullptr) return;
    ::ReleaseMutex(mutex_);
    ::CloseHandle(mutex_);
  }
  SystemProfileLock(const SystemProfileLock&) = delete;
  SystemProfileLock& operator=(const SystemProfileLock&) = delete;

 private:
  HANDLE mutex_;
};

// Without USERPROFILE (unset or empty) the log goes to the profile folder
// the system gives: the one this test program was given as USERPROFILE.
TEST_F(WindowsHost, WithoutUserProfileTheSystemsProfileFolderHoldsTheLog) {
  SystemProfileLock system_profile;
  wchar_t own[MAX_PATH] = {};
  DWORD length = ::GetEnvironmentVariableW(L"USERPROFILE", own, MAX_PATH);
  ASSERT_GT(length, 0u);
  ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
  const std::wstring system_log = std::wstring(own, length) + L"\\RUNLATCH.LOG";
  for (const wchar_t* empty : {L"", L"USERPROFILE="}) {
    ::DeleteFileW(system_log.c_str());
    std::vector<std::wstring> entries = probe_environment();
    entries.erase(entries.begin() + 2);
    if (*empty != L'\0') entries.push_back(empty);
    Outcome run = runlatch(L" 00-00-0000 echo profile", entries);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.output, probe_line("echo profile"));
    EXPECT_EQ(read_bytes(system_log), today() + " ECHO PROFILE\r\n");
    EXPECT_FALSE(exists(log_));
    ::DeleteFileW(system_log.c_str());
  }
}

TEST_F(WindowsHost, MissingDriveIsPathNotFound) {
  std::vector<std::wstring> entries = probe_environment();
  entries[2] = L"USERPROFILE=Q:\\";
  Outcome run = runlatch(L" 00-00-0000 echo x", entries);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.output, report("Path not found", "0101"));
}

// A folder prepared for the test run on the Linux side, named by the
// environment variable, as a Windows path; empty when there is none.
std::wstring prepared_folder(const wchar_t* variable) {
  wchar_t unix_path[MAX_PATH] = {};
  DWORD length = ::GetEnvironmentVariableW(variable, unix_path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  std::wstring path = L"Z:" + std::wstring(unix_path, length);
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

// The disk fills up while the record is written: Windows stores what fits
// and refuses the rest.
TEST_F(WindowsHost, FullDiskKeepsWhatFittedAndTheNextRecordJoinsIt) {
  std::wstring profile = prepared_folder(L"RUNLATCH_FULL_DISK_PROFILE");
  ULARGE_INTEGER free_bytes{}, total{};
  if (profile.empty() ||
      !::GetDiskFreeSpaceExW((profile + L"\\").c_str(), &free_bytes, &total, nullptr) ||
      total.QuadPart != 16 * 1024) {
    GTEST_SKIP() << "no small file system prepared";
  }
  const std::wstring log = profile + L"\\RUNLATCH.LOG";
  const std::wstring filler = profile + L"\\filler";
  // Old records of another day fill the log's first block but for 16 bytes;
  // a filler takes every other block.
  std::string old;
  while (old.size() < 4096 - 16) old += "01-01-2000 OLD\r\n";
  write_bytes(log, old);
  {
    HANDLE file =
        ::CreateFileW(filler.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::string block(4096, 'f');
    DWORD put = 0;
    while (::WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &put, nullptr) &&
           put > 0) {
    }
    ::CloseHandle(file);
  }
  std::vector<std::wstring> entries = probe_environment();
  entries[2] = L"USERPROFILE=" + profile;
  const std::string record = today() + " ECHO FULL\r\n";
  Outcome run = runlatch(L" 00-00-0000 echo full", entries);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.output, report("Disk full", "0307"));
  const std::string part = record.substr(0, 16);
  EXPECT_EQ(read_bytes(log), old + part);

  // Room again: the next record is written straight behind the part, and
  // that joined line is no record of the command, so it runs.
  ASSERT_TRUE(::DeleteFileW(filler.c_str()));
  run = runlatch(L" 00-00-0000 echo full", entries);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.output, probe_line("echo full"));
  EXPECT_EQ(read_bytes(log), old + part + record);
  ::DeleteFileW(log.c_str());
}

TEST_F(WindowsHost, ReadOnlyLogIsAnAccessErrorEvenWithTodaysRecord) {
  // A run log that cannot be written, prepared for the test run.
  std::wstring profile = prepared_folder(L"RUNLATCH_READ_ONLY_PROFILE");
  if (profile.empty()) GTEST_SKIP() << "no read-only profile folder prepared";
  std::wstring log = profile + L"\\RUNLATCH.LOG";
  HANDLE writable = ::CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (writable != INVALID_HANDLE_VALUE) {
    ::CloseHandle(writable);
    GTEST_SKIP() << "the log could not be made read-only here";
  }
  // A record of today (of the day the test run began).
  const std::string before = read_bytes(log);
  ASSERT_EQ(before.size(), 21u);
  ASSERT_EQ(before.substr(10), " ECHO OLD\r\n");
  std::vector<std::wstring> entries = probe_environment();
  entries[2] = L"USERPROFILE=" + profile;
  Outcome run = runlatch(L" 00-00-0000 echo old", entries);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.output, report("Path/File access error", "0101"));
  EXPECT_EQ(read_bytes(log), before);
}

TEST_F(WindowsHost, LogHeldWithoutSharingIsPermissionDenied) {
  write_bytes(log_, today() + " ECHO X\r\n");
  HANDLE held = ::CreateFileW(log_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Outcome run = runlatch(L" 00-00-0000 echo x");
  ::CloseHandle(held);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.output, report("Permission denied", "0101"));
  EXPECT_EQ(read_bytes(log_), today() + " ECHO X\r\n");
}

TEST_F(WindowsHost, MissingInterpreterFailsAfterTheRecord) {
  Outcome run =
      runlatch(L" 00-00-0000 echo x", environment({L"COMSPEC=" + folder_ + L"\\nowhere.exe"}));
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.output, report("Illegal function call", "0401"));
  EXPECT_EQ(read_bytes(log_), today() + " ECHO X\r\n");
  // The day's run counts as done.
  Outcome again =
      runlatch(L" 00-00-0000 echo x", environment({L"COMSPEC=" + folder_ + L"\\nowhere.exe"}));
  EXPECT_EQ(again.output, "");
}

TEST_F(WindowsHost, CommandOf124CharactersRunsAndOneMoreIsRefused) {
  std::string longest = "echo " + std::string(119, 'x');
  Outcome run = runlatch(L" 00-00-0000 " + std::wstring(longest.begin(), longest.end()));
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.output, probe_line(longest));
  ::DeleteFileW(log_.c_str());
  run = runlatch(L" 00-00-0000 " + std::wstring(longest.begin(), longest.end()) + L"y");
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.output, report("Illegal function call", "0401"));
  // Recorded before the launch was refused.
  std::string upper = "ECHO " + std::string(119, 'X') + "Y";
  EXPECT_EQ(read_bytes(log_), today() + " " + upper + "\r\n");
}

TEST_F(WindowsHost, EmptyInterpreterPathCannotStart) {
  Outcome run = runlatch(L" 00-00-0000 echo x", environment({L"COMSPEC="}));
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.output, report("Illegal function call", "0401"));
}

TEST_F(WindowsHost, LogIsNotHandedToTheCommand) {
  // cmd deletes the log: nothing of the program holds it open meanwhile.
  std::wstring command = L"del \"" + log_ + L"\" && echo gone";
  Outcome run = runlatch(L" 00-00-0000 " + command, environment({L"ComSpec=" + system_cmd()}));
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.output, "gone\r\n");
  EXPECT_FALSE(exists(log_));
}

TEST_F(WindowsHost, CopiesStartedTogetherLaunchOnce) {
  constexpr int copies = 8;
  for (int round = 0; round < 3; ++round) {
    ::DeleteFileW(log_.c_str());
    std::vector<Started> started;
    for (int i = 0; i < copies; ++i) {
      started.push_back(start(runlatch_exe(), L"runlatch.exe 00-00-0000 echo together",
                              probe_environment(), folder_));
    }
    int launches = 0;
    for (Started& one : started) {
      Outcome run = finish(one);
      EXPECT_TRUE(run.ended);
      EXPECT_EQ(run.exit_code, 0u);
      if (run.output == probe_line("echo together")) {
        ++launches;
      } else {
        EXPECT_EQ(run.output, "");
      }
    }
    EXPECT_EQ(launches, 1) << "round " << round;
    EXPECT_EQ(read_bytes(log_), today() + " ECHO TOGETHER\r\n");
  }
}

// Copies of the program take turns through a lock on one byte far beyond
// any data of the log; another program holding it is waited for 3 s.
TEST_F(WindowsHost, LockHeldElsewhereIsWaitedForAndThenPermissionDenied) {
  write_bytes(log_, "");
  HANDLE holder = ::CreateFileW(log_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  OVERLAPPED far_byte{};
  far_byte.OffsetHigh = 0x7FFFFFFF;
  ASSERT_TRUE(::LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &far_byte));
  Started waiting =
      start(runlatch_exe(), L"runlatch.exe 00-00-0000 echo waited", probe_environment(), folder_);
  ::Sleep(500);
  // Still waiting: nothing recorded yet.
  EXPECT_EQ(read_bytes(log_), "");
  ASSERT_TRUE(::UnlockFileEx(holder, 0, 1, 0, &far_byte));
  Outcome run = finish(waiting);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.output, probe_line("echo waited"));

  ASSERT_TRUE(::LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &far_byte));
  ULONGLONG began = ::GetTickCount64();
  run = runlatch(L" 00-00-0000 echo refused");
  ULONGLONG took = ::GetTickCount64() - began;
  ::UnlockFileEx(holder, 0, 1, 0, &far_byte);
  ::CloseHandle(holder);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.output, report("Permission denied", "0103"));
  EXPECT_GE(took, 2900u);
  EXPECT_EQ(read_bytes(log_), today() + " ECHO WAITED\r\n");
}

// Characters, not bytes: the command line is UTF-16 and the log UTF-8, so
// column 11 is one character of any width and the launch's limit of 124
// counts characters. The longest record in bytes must still read back.
struct CharacterCase {
  const char* name;
  std::wstring tail;     // behind the program's name
  std::string launched;  // what the interpreter got; empty: nothing ran
  std::string recorded;  // the record behind the date; empty: no log at all
  const char* refused;   // the step of "Illegal function call", or none
};

void PrintTo(const CharacterCase& use, std::ostream* out) { *out << use.name; }

class Characters : public WindowsHost, public ::testing::WithParamInterface<CharacterCase> {};

TEST_P(Characters, ColumnsAndTheLimitCountCharacters) {
  const CharacterCase& use = GetParam();
  Outcome run = runlatch(use.tail);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.exit_code, 0u);
  std::string expected = use.launched.empty() ? "" : probe_line(use.launched);
  if (use.refused != nullptr) expected = report("Illegal function call", use.refused);
  EXPECT_EQ(run.output, expected);
  if (use.recorded.empty()) {
    EXPECT_FALSE(exists(log_));
  } else {
    EXPECT_EQ(read_bytes(log_), today() + " " + use.recorded + "\r\n");
  }
}

std::wstring repeated(std::size_t count, const std::wstring& text) {
  std::wstring out;
  for (std::size_t i = 0; i < count; ++i) out += text;
  return out;
}

std::string repeated(std::size_t count, const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += text;
  return out;
}

const std::string e_acute = "\xC3\xA9";
const std::string grin = "\xF0\x9F\x98\x80";  // U+1F600, a surrogate pair in UTF-16

INSTANTIATE_TEST_SUITE_P(
    Utf16, Characters,
    ::testing::Values(
        // 100 characters in 140 bytes.
        CharacterCase{"hundred_characters",
                      L" 00-00-0000 echo " + repeated(40, L"\u00E9") + repeated(55, L"x"),
                      "echo " + repeated(40, e_acute) + std::string(55, 'x'),
                      "ECHO " + repeated(40, e_acute) + std::string(55, 'X'), nullptr},
        CharacterCase{"124_characters",
                      L" 00-00-0000 echo " + repeated(20, L"\u00E9") + repeated(99, L"x"),
                      "echo " + repeated(20, e_acute) + std::string(99, 'x'),
                      "ECHO " + repeated(20, e_acute) + std::string(99, 'X'), nullptr},
        // Code points, not UTF-16 units: 124 characters in 243 units.
        CharacterCase{"124_characters_beyond_the_plane",
                      L" 00-00-0000 echo " + repeated(119, L"\U0001F600"),
                      "echo " + repeated(119, grin), "ECHO " + repeated(119, grin), nullptr},
        // Recorded, then refused.
        CharacterCase{"125_characters",
                      L" 00-00-0000 echo " + repeated(20, L"\u00E9") + repeated(100, L"x"), "",
                      "ECHO " + repeated(20, e_acute) + std::string(100, 'X'), "0401"},
        // 11,005 characters in 33,005 bytes: a record longer than a line the
        // log's reader takes is refused before the log is made.
        CharacterCase{"record_too_long_to_read_back",
                      L" 00-00-0000 echo " + repeated(11000, L"\u20AC"), "", "", "0401"},
        // A no-break space in column 11, as pasted text has it.
        CharacterCase{"column_11_no_break_space", L" 00-00-0000\u00A0echo hello", "echo hello",
                      "ECHO HELLO", nullptr},
        CharacterCase{"column_11_beyond_the_plane", L" 00-00-0000\U0001F600echo hello",
                      "echo hello", "ECHO HELLO", nullptr},
        CharacterCase{"column_11_unpaired_surrogate",
                      L" 00-00-0000\xD800\x65"
                      L"cho hello",
                      "echo hello", "ECHO HELLO", nullptr},
        // Eleven characters in twelve bytes: no command.
        CharacterCase{"column_11_wide_and_nothing_after", L" 00-00-0000\u00A0", "", "", nullptr}),
    [](const ::testing::TestParamInfo<CharacterCase>& info) {
      return std::string(info.param.name);
    });

// The command reaches the interpreter unit for unit, unpaired surrogates
// included; the log holds each of those as U+FFFD, and the next call finds
// the record.
TEST_F(WindowsHost, UnpairedSurrogatesReachTheCommandAsTyped) {
  const std::wstring tail = L" 00-00-0000 echo a\xD800 b\xDC00 \U0001F600\xDBFF";
  Outcome run = runlatch(tail);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.output, probe_line("echo a\xED\xA0\x80 b\xED\xB0\x80 " + grin + "\xED\xAF\xBF"));
  const std::string replaced = "\xEF\xBF\xBD";
  const std::string record =
      today() + " ECHO A" + replaced + " B" + replaced + " " + grin + replaced + "\r\n";
  EXPECT_EQ(read_bytes(log_), record);
  Outcome again = runlatch(tail);
  ASSERT_TRUE(again.ended);
  EXPECT_EQ(again.output, "");
  EXPECT_EQ(read_bytes(log_), record);
}

// A path through cmd, with a character beyond the plane: cmd gets the very
// command line.
TEST_F(WindowsHost, CmdGetsTheCommandUnitForUnit) {
  std::wstring program = folder_ + L"\\show\U0001F600.exe";
  ASSERT_TRUE(::CopyFileW(probe_exe().c_str(), program.c_str(), FALSE));
  std::wstring command = L"\"" + program + L"\" \xD83D";
  Outcome run = runlatch(L" 00-00-0000 " + command, environment({L"ComSpec=" + system_cmd()}));
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.output, "[\"" + utf8(folder_) + "\\show" + grin + ".exe\" \xED\xA0\xBD]\r\n");
}

// The log is a file on a disk: a device at its path is refused at once,
// before anything is read or written, and nothing runs.
struct DeviceCase {
  const char* name;
  const wchar_t* profile;  // %P% the test's profile folder, %D% the prepared device links
};

void PrintTo(const DeviceCase& use, std::ostream* out) { *out << use.name; }

class DeviceAsLog : public WindowsHost, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(DeviceAsLog, IsAnAccessErrorAtTheFirstOpen) {
  std::wstring profile = GetParam().profile;
  std::wstring::size_type at = profile.find(L"%D%");
  if (at != std::wstring::npos) {
    std::wstring devices = prepared_folder(L"RUNLATCH_DEVICE_PROFILES");
    if (devices.empty()) GTEST_SKIP() << "no device links prepared";
    profile.replace(at, 3, devices);
  }
  const bool real_folder = (at = profile.find(L"%P%")) != std::wstring::npos;
  if (real_folder) {
    profile.replace(at, 3, profile_);
    // A real folder of that name, which only the \\?\ form can make.
    ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + profile).c_str(), nullptr));
  }
  std::vector<std::wstring> entries = probe_environment();
  entries[2] = L"USERPROFILE=" + profile;
  for (int call = 0; call < 2; ++call) {
    Outcome run = runlatch(L" 00-00-0000 echo device", entries);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.output, report("Path/File access error", "0101"));
  }
  if (real_folder) {
    EXPECT_FALSE(exists(L"\\\\?\\" + profile + L"\\RUNLATCH.LOG"));
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceAsLog,
                         ::testing::Values(
                             // Links to /dev/null and /dev/zero: the first ran the command on
                             // every call, the second was read for ever.
                             DeviceCase{"link_to_dev_null", L"%D%\\null"},
                             DeviceCase{"link_to_dev_zero", L"%D%\\zero"},
                             DeviceCase{"device_namespace", L"\\\\.\\NUL"},
                             DeviceCase{"device_name_in_the_path", L"%P%\\NUL"},
                             DeviceCase{"device_name_with_extension", L"%P%\\com1.txt"},
                             DeviceCase{"device_name_in_other_letters", L"%P%\\Con"}),
                         [](const ::testing::TestParamInfo<DeviceCase>& info) {
                           return std::string(info.param.name);
                         });

// The host's flushes noted for the test run, each line the call and the
// host's path of its file: wine.sh preloads what notes them into the tests
// of this fixture. Empty where nothing notes them.
std::wstring host_syncs() { return prepared_folder(L"RUNLATCH_SYNC_TRACE"); }

class HostFlush : public WindowsHost {};

// The lines of the host's flushes of the file whose host path ends as the
// test's path ends from the folder of the test on.
std::vector<std::string> syncs_of(const std::string& trace, const std::wstring& folder,
                                  const std::wstring& path) {
  std::string tail = utf8(path.substr(folder.find_last_of(L'\\')));
  for (char& c : tail) {
    if (c == '\\') c = '/';
  }
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = trace.find('\n', from)) != std::string::npos; from = end + 1) {
    std::string line = trace.substr(from, end - from);
    if (line.size() >= tail.size() &&
        line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
      lines.push_back(line.substr(0, line.find(' ')));
  }
  return lines;
}

// The record is on the disk before the command starts: by then the log
// has been flushed (under wine an fsync of the host's file), and the
// command, which shows the host's flushes so far, sees it. Only a launch
// flushes: a call on another day and one that finds today's record do not.
TEST_F(HostFlush, RecordIsFlushedBeforeTheCommandStartsAndOnlyThen) {
  const std::wstring trace = host_syncs();
  if (trace.empty() || !exists(trace)) GTEST_SKIP() << "no trace of the host's flushes";
  write_bytes(log_, "01-01-2000 OLD\r\n");
  EXPECT_EQ(runlatch(L" 12-31-1999 type x").output, "");
  EXPECT_EQ(syncs_of(read_bytes(trace), folder_, log_).size(), 0u);

  const std::wstring command = L"type \"" + trace + L"\"";
  Outcome run = runlatch(L" 00-00-0000 " + command, environment({L"ComSpec=" + system_cmd()}));
  ASSERT_TRUE(run.ended);
  const std::vector<std::string> flushed = {"fsync"};
  EXPECT_EQ(syncs_of(run.output, folder_, log_), flushed) << run.output;
  EXPECT_EQ(syncs_of(read_bytes(trace), folder_, log_), flushed);

  EXPECT_EQ(runlatch(L" 00-00-0000 " + command, environment({L"ComSpec=" + system_cmd()})).output,
            "");
  EXPECT_EQ(syncs_of(read_bytes(trace), folder_, log_), flushed);
  std::string recorded = utf8(command);
  for (char& c : recorded) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(read_bytes(log_), "01-01-2000 OLD\r\n" + today() + " " + recorded + "\r\n");
}

// The host's disk fails the flush: the record's write has failed, and the
// command does not run, since it is not known to be recorded. The log
// keeps what reached it. Wine gives a full disk as ERROR_DISK_FULL and an
// I/O error as a drive that is not ready (ERROR_NOT_READY).
TEST_F(HostFlush, FailedFlushIsAFailedWriteOfTheRecordAndNothingRuns) {
  const std::wstring trace = host_syncs();
  if (trace.empty() || !exists(trace)) GTEST_SKIP() << "no trace of the host's flushes";
  const struct {
    const wchar_t* folder;
    const char* report;
  } cases[] = {{L"fail-sync-ENOSPC", "Disk full"}, {L"fail-sync-EIO", "Disk not ready"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(utf8(c.folder));
    const std::wstring profile = folder_ + L"\\" + c.folder;
    ASSERT_TRUE(::CreateDirectoryW(profile.c_str(), nullptr));
    std::vector<std::wstring> entries = probe_environment();
    entries[2] = L"USERPROFILE=" + profile;
    Outcome run = runlatch(L" 00-00-0000 echo flushed", entries);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.output, report(c.report, "0307"));
    EXPECT_EQ(read_bytes(profile + L"\\RUNLATCH.LOG"), today() + " ECHO FLUSHED\r\n");
  }
}

// A link to a block device: the system counts it as a file on a disk, but
// it is none, and the record would go over the device's first bytes.
TEST_F(WindowsHost, LinkToABlockDeviceIsAnAccessErrorAndTheDeviceIsUntouched) {
  std::wstring devices = prepared_folder(L"RUNLATCH_DEVICE_PROFILES");
  const std::wstring profile = devices + L"\\block";
  if (devices.empty() || !exists(profile)) GTEST_SKIP() << "no loop device could be made here";
  std::string untouched;
  while (untouched.size() < 65536) untouched += "untouched\r\n";
  untouched.resize(65536);
  const std::wstring device = profile + L"\\RUNLATCH.LOG";
  ASSERT_EQ(read_bytes(device), untouched);
  std::vector<std::wstring> entries = probe_environment();
  entries[2] = L"USERPROFILE=" + profile;
  for (const wchar_t* tail : {L" 00-00-0000 echo device", L" 00-00-0000 untouched"}) {
    Outcome run = runlatch(tail, entries);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.output, report("Path/File access error", "0101"));
    EXPECT_EQ(read_bytes(device), untouched);
  }
}

// A profile folder past the 260 characters of a plain path.
TEST_F(WindowsHost, LongProfileFolderHoldsTheLog) {
  std::wstring profile = profile_;
  while (profile.size() <= 300) {
    profile += L"\\" + std::wstring(40, L'p');
    ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + profile).c_str(), nullptr));
  }
  std::vector<std::wstring> entries = probe_environment();
  entries[2] = L"USERPROFILE=" + profile;
  Outcome run = runlatch(L" 00-00-0000 echo long", entries);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.output, probe_line("echo long"));
  EXPECT_EQ(read_bytes(L"\\\\?\\" + profile + L"\\RUNLATCH.LOG"), today() + " ECHO LONG\r\n");
  run = runlatch(L" 00-00-0000 echo long", entries);
  EXPECT_EQ(run.output, "");
}

// The DLLs named in runlatch.exe's import table, in lower case.
std::vector<std::string> imported_libraries(const std::wstring& program) {
  std::string image = read_bytes(program);
  std::vector<std::string> names;
  auto at = [&](std::size_t offset, std::size_t size) -> const char* {
    return offset + size <= image.size() ? image.data() + offset : nullptr;
  };
  const char* dos = at(0, sizeof(IMAGE_DOS_HEADER));
  if (dos == nullptr) return names;
  LONG nt_offset = reinterpret_cast<const IMAGE_DOS_HEADER*>(dos)->e_lfanew;
  const char* nt = at(static_cast<std::size_t>(nt_offset), sizeof(IMAGE_NT_HEADERS64));
  if (nt == nullptr) return names;
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS64*>(nt);
  DWORD imports =
      headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
  const auto* sections = IMAGE_FIRST_SECTION(headers);
  // A relative address as an offset in the file.
  auto file_offset = [&](DWORD address) -> std::size_t {
    for (WORD i = 0; i < headers->FileHeader.NumberOfSections; ++i) {
      const IMAGE_SECTION_HEADER& section = sections[i];
      if (address >= section.VirtualAddress &&
          address < section.VirtualAddress + section.Misc.VirtualSize) {
        return address - section.VirtualAddress + section.PointerToRawData;
      }
    }
    return image.size();
  };
  for (std::size_t entry = file_offset(imports);; entry += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    const char* bytes = at(entry, sizeof(IMAGE_IMPORT_DESCRIPTOR));
    if (bytes == nullptr) break;
    const auto* descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(bytes);
    if (descriptor->Name == 0) break;
    const char* name = at(file_offset(descriptor->Name), 1);
    if (name == nullptr) break;
    std::string lower;
    for (; name < image.data() + image.size() && *name != '\0'; ++name) {
      lower += static_cast<char>(*name >= 'A' && *name <= 'Z' ? *name - 'A' + 'a' : *name);
    }
    names.push_back(lower);
  }
  return names;
}

// Windows loads the DLLs of a program's import table before the program
// runs; only those it always takes from the system folder (the known DLLs)
// are safe from one placed beside the program.
TEST_F(WindowsHost, ImportsOnlyLibrariesTheSystemLoadsFromItsOwnFolder) {
  std::vector<std::string> names = imported_libraries(runlatch_exe());
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    EXPECT_TRUE(name == "kernel32.dll" || name == "msvcrt.dll") << name;
  }
}

// A userenv.dll beside the program is not loaded: the profile folder comes
// from the system's own.
TEST_F(WindowsHost, LibraryBesideTheProgramIsNotLoaded) {
  SystemProfileLock system_profile;
  const std::wstring copy = folder_ + L"\\bin";
  ASSERT_TRUE(::CreateDirectoryW(copy.c_str(), nullptr));
  ASSERT_TRUE(::CopyFileW(runlatch_exe().c_str(), (copy + L"\\runlatch.exe").c_str(), FALSE));
  ASSERT_TRUE(::CopyFileW((program_folder() + L"planted.dll").c_str(),
                          (copy + L"\\userenv.dll").c_str(), FALSE));
  // Where the planted library would put the log.
  ASSERT_TRUE(::CreateDirectoryW((copy + L"\\planted").c_str(), nullptr));
  wchar_t own[MAX_PATH] = {};
  DWORD length = ::GetEnvironmentVariableW(L"USERPROFILE", own, MAX_PATH);
  ASSERT_GT(length, 0u);
  const std::wstring system_log = std::wstring(own, length) + L"\\RUNLATCH.LOG";
  ::DeleteFileW(system_log.c_str());
  std::vector<std::wstring> entries = probe_environment();
  entries.erase(entries.begin() + 2);
  Started started =
      start(copy + L"\\runlatch.exe", L"runlatch.exe 00-00-0000 echo planted", entries, folder_);
  Outcome run = finish(started);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.output, probe_line("echo planted"));
  EXPECT_FALSE(exists(copy + L"\\userenv.dll.loaded"));
  EXPECT_FALSE(exists(copy + L"\\planted\\RUNLATCH.LOG"));
  EXPECT_EQ(read_bytes(system_log), today() + " ECHO PLANTED\r\n");
  ::DeleteFileW(system_log.c_str());
}

// A log of old records of another day, `lines` of them. The NULs in each
// line, which the reading drops, keep a scan of it on the careful path, so
// that a log of a few million lines takes the scan long enough.
std::string old_log(std::size_t lines) {
  const std::string line("01-01-2000 A\0\0\0\0\r\n", 18);
  std::string log;
  log.reserve(lines * line.size());
  for (std::size_t i = 0; i < lines; ++i) log += line;
  return log;
}

// How long a call with the tail takes for each line of an old log, as the
// log is made for a number of lines: the fastest of two calls over a
// million lines, less that over none.
double seconds_per_line(WindowsHost& host, std::string (*log_of)(std::size_t),
                        const std::wstring& tail, const std::string& launched) {
  auto one_call = [&](std::size_t lines) {
    const std::string log = log_of(lines);
    ULONGLONG fastest = ~0ull;
    for (int i = 0; i < 2; ++i) {
      host.put_log(log);
      ULONGLONG began = ::GetTickCount64();
      Outcome run = host.runlatch(tail);
      fastest = std::min(fastest, ::GetTickCount64() - began);
      EXPECT_EQ(run.output, WindowsHost::probe_line(launched));
    }
    return static_cast<double>(fastest) / 1000;
  };
  constexpr std::size_t probe_lines = 1000000;
  return std::max(1e-9, (one_call(probe_lines) - one_call(0)) / probe_lines);
}

constexpr std::size_t most_lines = 10000000;

// The records behind the old log, sorted; a failure where the old log was
// changed or bytes follow the last line end.
std::vector<std::string> records_behind(const std::string& log, const std::string& old) {
  std::vector<std::string> records;
  EXPECT_TRUE(log.compare(0, old.size(), old) == 0) << "the old records were changed";
  std::size_t from = old.size();
  for (std::size_t end; (end = log.find("\r\n", from)) != std::string::npos; from = end + 2) {
    records.push_back(log.substr(from, end - from));
  }
  EXPECT_EQ(from, log.size()) << "bytes behind the last line end";
  std::sort(records.begin(), records.end());
  return records;
}

TEST_F(WindowsHost, SixteenCopiesTakingTurnsOverALongLogNeverTimeEachOtherOut) {
  // Each copy holds the lock for one scan of the log, made long enough that
  // a scan takes about 0.3 s: the sixteen turns together take far longer
  // than the 3 s a copy waits for one holder.
  const double per_line = seconds_per_line(*this, old_log, L" 00-00-0000 echo timed", "echo timed");
  std::size_t lines =
      std::clamp<std::size_t>(static_cast<std::size_t>(0.3 / per_line), 100000, most_lines);

  constexpr int copies = 16;
  // Two digits each, so that no command begins with another one.
  auto command = [](int c) { return "echo c" + std::to_string(100 + c).substr(1); };
  std::vector<std::string> expected;
  for (int c = 0; c < copies; ++c) {
    std::string upper = command(c);
    for (char& letter : upper) letter = static_cast<char>(std::toupper(letter));
    expected.push_back(today() + " " + upper);
  }
  std::sort(expected.begin(), expected.end());

  // The timing above is only a guess: turns that took less than the wait
  // for one holder showed nothing; the log is then grown by what they fell
  // short, and the copies run again.
  for (int round = 1;; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(lines) + " lines");
    const std::string old = old_log(lines);
    write_bytes(log_, old);
    ULONGLONG began = ::GetTickCount64();
    std::vector<Started> started;
    for (int c = 0; c < copies; ++c) {
      std::string text = command(c);
      started.push_back(start(runlatch_exe(),
                              L"runlatch.exe 00-00-0000 " + std::wstring(text.begin(), text.end()),
                              probe_environment(), folder_));
    }
    for (int c = 0; c < copies; ++c) {
      Outcome run = finish(started[c]);
      SCOPED_TRACE("copy " + std::to_string(c));
      EXPECT_TRUE(run.ended);
      EXPECT_EQ(run.exit_code, 0u);
      EXPECT_EQ(run.output, probe_line(command(c)));
    }
    double seconds = static_cast<double>(::GetTickCount64() - began) / 1000;
    // The old log, then one record line for each command, in any order.
    EXPECT_EQ(records_behind(read_bytes(log_), old), expected);
    if (HasFailure()) return;
    if (seconds > 3.5) {
      RecordProperty("log_lines", std::to_string(lines));
      RecordProperty("seconds", std::to_string(seconds));
      return;
    }
    if (lines == most_lines) {
      GTEST_SKIP() << "the turns took " << seconds << " s on the longest log, " << lines
                   << " lines: less than the wait for one holder, which nothing showed";
    }
    lines = std::min(most_lines, static_cast<std::size_t>(static_cast<double>(lines) *
                                                          std::max(1.5, 5.0 / seconds)));
  }
}

// Copies of runlatch.exe, started suspended, whose process ids share the
// eight bits of pid >> 2, which is all that the holder's mark once held of
// them. Windows hands out ids in turn, mostly: threads kept waiting take up
// the ids up to the next one with those bits, and a copy that got another
// id after all is ended and tried again.
std::vector<Started> start_with_shared_low_bits(WindowsHost& host,
                                                const std::vector<std::wstring>& tails) {
  std::vector<Started> kept;
  HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::vector<HANDLE> waiting;
  auto wait = [](void* event) -> DWORD {
    ::WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
    return 0;
  };
  DWORD bits = 0;
  for (int attempt = 0; attempt < 60 && kept.size() < tails.size(); ++attempt) {
    for (int taken = 0; !kept.empty() && taken < 1000; ++taken) {
      DWORD id = 0;
      HANDLE thread = ::CreateThread(nullptr, 0, wait, release, 0, &id);
      if (thread == nullptr) break;
      waiting.push_back(thread);
      if ((((id >> 2) + 1) & 0xFF) == bits) break;
    }
    Started started = start(runlatch_exe(), L"runlatch.exe" + tails[kept.size()],
                            host.probe_environment(), host.folder_, CREATE_SUSPENDED);
    if (started.output == nullptr) break;
    DWORD id = started.process.dwProcessId;
    if (kept.empty()) bits = (id >> 2) & 0xFF;
    if (((id >> 2) & 0xFF) == bits) {
      kept.push_back(started);
    } else {
      ::TerminateProcess(started.process.hProcess, 1);
      finish(started);
    }
  }
  ::SetEvent(release);
  for (HANDLE thread : waiting) {
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
  }
  ::CloseHandle(release);
  return kept;
}

// Old records of each of five commands in turn, `lines` of them: each
// copy's scan tests the date of every fifth line, which takes it longest.
std::string old_records_of_five(std::size_t lines) {
  std::string log;
  log.reserve(lines * 19);
  for (std::size_t i = 0; i < lines; ++i) {
    log += "01-01-2000 ECHO C";
    log += static_cast<char>('0' + i % 5);
    log += "\r\n";
  }
  return log;
}

// Five copies whose ids the old mark could not tell apart, each holding the
// lock for a scan of about 1.5 s: the turns together outlast the 3 s a copy
// waits for one holder twice over, so each must see each next holder as a
// new one.
TEST_F(WindowsHost, CopiesWhoseIdsShareTheirLowBitsAllRun) {
  const double per_line =
      seconds_per_line(*this, old_records_of_five, L" 00-00-0000 echo c0", "echo c0");
  // Longer than the longest log of the sixteen copies: five turns are fewer.
  constexpr std::size_t longest = 25000000;
  std::size_t lines =
      std::clamp<std::size_t>(static_cast<std::size_t>(1.5 / per_line), 100000, longest);
  constexpr int copies = 5;
  std::vector<std::wstring> tails;
  std::vector<std::string> expected;
  for (int c = 0; c < copies; ++c) {
    tails.push_back(L" 00-00-0000 echo c" + std::to_wstring(c));
    expected.push_back(today() + " ECHO C" + std::to_string(c));
  }
  for (int round = 1;; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(lines) + " lines");
    const std::size_t old_size = [&] {
      const std::string old = old_records_of_five(lines);
      write_bytes(log_, old);
      return old.size();
    }();
    std::vector<Started> started = start_with_shared_low_bits(*this, tails);
    ASSERT_EQ(started.size(), static_cast<std::size_t>(copies))
        << "no ids with the same low bits came in 60 tries";
    ULONGLONG began = ::GetTickCount64();
    for (Started& one : started) ::ResumeThread(one.process.hThread);
    for (int c = 0; c < copies; ++c) {
      SCOPED_TRACE("copy " + std::to_string(c) + ", id " +
                   std::to_string(started[c].process.dwProcessId));
      Outcome run = finish(started[c]);
      EXPECT_TRUE(run.ended);
      EXPECT_EQ(run.output, probe_line("echo c" + std::to_string(c)));
    }
    double seconds = static_cast<double>(::GetTickCount64() - began) / 1000;
    // The old log as long as it was, then one record line for each command.
    EXPECT_EQ(records_behind(read_bytes(log_, old_size), ""), expected);
    if (HasFailure() || seconds > 6) return;
    if (lines == longest) {
      GTEST_SKIP() << "the turns took " << seconds << " s on the longest log";
    }
    lines = std::min(longest, static_cast<std::size_t>(static_cast<double>(lines) *
                                                       std::max(1.5, 5.0 / seconds)));
  }
}

// The way to run a command again is to delete the log: a copy that has it
// open, here while it waits for the lock, must not stand in the way.
TEST_F(WindowsHost, LogCanBeDeletedWhileACopyHoldsIt) {
  write_bytes(log_, "01-01-2000 OLD\r\n");
  HANDLE holder = ::CreateFileW(log_.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  OVERLAPPED far_byte{};
  far_byte.OffsetHigh = 0x7FFFFFFF;
  ASSERT_TRUE(::LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &far_byte));
  Started waiting =
      start(runlatch_exe(), L"runlatch.exe 00-00-0000 echo waited", probe_environment(), folder_);
  ::Sleep(700);
  EXPECT_TRUE(::DeleteFileW(log_.c_str())) << "DeleteFileW: " << ::GetLastError();
  ::UnlockFileEx(holder, 0, 1, 0, &far_byte);
  ::CloseHandle(holder);
  // The copy runs the command. Where the name goes at once, or the delete
  // waits for the last handle and shows as pending, the copy makes the log
  // anew and records there. Wine keeps the name until the last handle is
  // closed and shows no pending delete: the copy goes on in the deleted
  // file, and the delete, the record with it, stands once the copy has
  // ended.
  Outcome run = finish(waiting);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.output, probe_line("echo waited"));
  if (exists(log_)) {
    EXPECT_EQ(read_bytes(log_), today() + " ECHO WAITED\r\n");
    return;
  }
  // And the command runs again.
  EXPECT_EQ(runlatch(L" 00-00-0000 echo waited").output, probe_line("echo waited"));
  EXPECT_EQ(read_bytes(log_), today() + " ECHO WAITED\r\n");
}

// Renamed away while a copy waits for its lock (a file open here cannot be
// renamed over), and a new log put at its path: the new log is the file the
// copy then locks, and waits for.
TEST_F(WindowsHost, LogRenamedAndReplacedWhileACopyWaitsIsLockedAnew) {
  auto hold = [](const std::wstring& path, OVERLAPPED& far_byte) {
    HANDLE holder = ::CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    far_byte = OVERLAPPED{};
    far_byte.OffsetHigh = 0x7FFFFFFF;
    EXPECT_TRUE(::LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &far_byte));
    return holder;
  };
  write_bytes(log_, "01-01-2000 OLD\r\n");
  OVERLAPPED old_byte{};
  HANDLE old_holder = hold(log_, old_byte);
  Started waiting =
      start(runlatch_exe(), L"runlatch.exe 00-00-0000 echo waited", probe_environment(), folder_);
  ::Sleep(700);
  EXPECT_TRUE(::MoveFileW(log_.c_str(), (folder_ + L"\\old.log").c_str()))
      << "MoveFileW: " << ::GetLastError();
  write_bytes(log_, "01-01-2001 NEW\r\n");
  OVERLAPPED new_byte{};
  HANDLE new_holder = hold(log_, new_byte);
  ::UnlockFileEx(old_holder, 0, 1, 0, &old_byte);
  ::CloseHandle(old_holder);
  ::Sleep(700);
  EXPECT_EQ(read_bytes(log_), "01-01-2001 NEW\r\n") << "ran while the log at its path was locked";
  ::UnlockFileEx(new_holder, 0, 1, 0, &new_byte);
  ::CloseHandle(new_holder);
  Outcome run = finish(waiting);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.output, probe_line("echo waited"));
  EXPECT_EQ(read_bytes(log_), "01-01-2001 NEW\r\n" + today() + " ECHO WAITED\r\n");
}

// Deletes the file as POSIX does: its name goes at once, while the handles
// open on it go on. Windows does so with FILE_DISPOSITION_POSIX_SEMANTICS
// (its own deletes on NTFS since Windows 10); wine, which has no such
// delete, does so when the host's file is unlinked, here by /bin/rm.
bool delete_posix_style(const std::wstring& path) {
  using UnixName = char*(CDECL*)(LPCWSTR);
  auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unix_name == nullptr) {
    HANDLE file =
        ::CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    ULONG flags = 0x1 | 0x2;  // FILE_DISPOSITION_FLAG_DELETE | _POSIX_SEMANTICS
    BOOL deleted = ::SetFileInformationByHandle(file, static_cast<FILE_INFO_BY_HANDLE_CLASS>(21),
                                                &flags, sizeof flags);  // FileDispositionInfoEx
    ::CloseHandle(file);
    return deleted && !exists(path);
  }
  char* name = unix_name(path.c_str());
  if (name == nullptr) return false;
  std::wstring line = L"rm -f \"" + std::wstring(name, name + std::strlen(name)) + L"\"";
  ::HeapFree(::GetProcessHeap(), 0, name);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION rm{};
  if (!::CreateProcessW(L"Z:\\bin\\rm", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &rm)) {
    return false;
  }
  ::CloseHandle(rm.hThread);
  ::CloseHandle(rm.hProcess);
  // A host process cannot be waited for from here: its work can.
  for (int waited = 0; waited < 5000 && exists(path); waited += 10) ::Sleep(10);
  return !exists(path);
}

// Holds the lock as a copy of the program does, on a handle of its own.
class LockHolder {
 public:
  explicit LockHolder(const std::wstring& path)
      : file_(::CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr)) {
    far_byte_.OffsetHigh = 0x7FFFFFFF;
  }
  ~LockHolder() {
    release();
    if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
  }
  bool take() {
    held_ = ::LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                         &far_byte_) != 0;
    return held_;
  }
  void release() {
    if (held_) ::UnlockFileEx(file_, 0, 1, 0, &far_byte_);
    held_ = false;
  }
  // Whether another handle holds the lock on this file: a shared lock of
  // this one's is refused then.
  bool held_elsewhere() {
    if (::LockFileEx(file_, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &far_byte_)) {
      ::UnlockFileEx(file_, 0, 1, 0, &far_byte_);
      return false;
    }
    return true;
  }

 private:
  HANDLE file_;
  OVERLAPPED far_byte_{};
  bool held_ = false;
};

// The log deleted or moved away while a copy waits for its lock: the copy
// goes on as one started after it would, making the log anew.
struct GoneCase {
  const char* name;
  bool moved;  // else deleted
};

void PrintTo(const GoneCase& use, std::ostream* out) { *out << use.name; }

class LogGone : public WindowsHost, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(LogGone, WhileACopyWaitsIsMadeAnewAndTheCommandRecordedAndRun) {
  write_bytes(log_, "01-01-2000 OLD\r\n");
  const std::wstring moved = folder_ + L"\\moved.log";
  LockHolder holder(log_);
  ASSERT_TRUE(holder.take());
  Started waiting =
      start(runlatch_exe(), L"runlatch.exe 00-00-0000 echo waited", probe_environment(), folder_);
  ::Sleep(700);
  if (GetParam().moved) {
    EXPECT_TRUE(::MoveFileExW(log_.c_str(), moved.c_str(), 0)) << ::GetLastError();
  } else {
    EXPECT_TRUE(delete_posix_style(log_));
  }
  EXPECT_FALSE(exists(log_));
  holder.release();
  Outcome run = finish(waiting);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.output, probe_line("echo waited"));
  EXPECT_EQ(read_bytes(log_), today() + " ECHO WAITED\r\n");
  if (GetParam().moved) {
    EXPECT_EQ(read_bytes(moved), "01-01-2000 OLD\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, LogGone,
                         ::testing::Values(GoneCase{"deleted_posix_style", false},
                                           GoneCase{"moved_away", true}),
                         [](const ::testing::TestParamInfo<GoneCase>& info) {
                           return std::string(info.param.name);
                         });

// Old records of the command itself, `lines` of them, each of which the
// scan tests by its date: the slowest lines to scan.
std::string old_records_of_replaced(std::size_t lines) {
  std::string log;
  const std::string line = "01-01-2000 ECHO REPLACED\r\n";
  log.reserve(lines * line.size());
  for (std::size_t i = 0; i < lines; ++i) log += line;
  return log;
}

// A copy holds the lock and scans a long log; meanwhile the log is moved
// away and a new one put at its path (as a clean-up script or an editor
// saving by rename does), and a second copy of the command locks the new
// log at once and runs. The first must not record and run as well: the log
// it appends to is not the one it locked, so it starts over on the new one
// and finds the record.
TEST_F(WindowsHost, LogReplacedDuringAHoldersTurnGivesOneLaunch) {
  const double per_line = seconds_per_line(*this, old_records_of_replaced,
                                           L" 00-00-0000 echo replaced", "echo replaced");
  std::size_t lines =
      std::clamp<std::size_t>(static_cast<std::size_t>(1.0 / per_line), 10000, most_lines);
  const std::wstring moved = folder_ + L"\\moved.log";
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(lines) + " lines");
    ::DeleteFileW(moved.c_str());
    const std::size_t old_size = [&] {
      const std::string old = old_records_of_replaced(lines);
      write_bytes(log_, old);
      return old.size();
    }();
    LockHolder old_log(log_);
    Started first = start(runlatch_exe(), L"runlatch.exe 00-00-0000 echo replaced",
                          probe_environment(), folder_);
    bool held = false;
    for (int waited = 0; waited < 10000 && !held; waited += 5) {
      held = old_log.held_elsewhere();
      if (!held) ::Sleep(5);
    }
    ASSERT_TRUE(held) << "the first copy never took the lock";
    // Well into its scan of the old log.
    ::Sleep(100);
    ASSERT_TRUE(::MoveFileExW(log_.c_str(), moved.c_str(), 0)) << ::GetLastError();
    write_bytes(log_, "01-01-2001 NEW\r\n");
    Outcome second = runlatch(L" 00-00-0000 echo replaced");
    const bool proved = old_log.held_elsewhere();
    Outcome first_run = finish(first);
    ASSERT_TRUE(first_run.ended);
    ASSERT_TRUE(second.ended);
    // One of them ran, the second one where the first was still in its turn.
    const std::string launched = probe_line("echo replaced");
    EXPECT_EQ((first_run.output == launched) + (second.output == launched), 1)
        << first_run.output << second.output;
    EXPECT_TRUE(first_run.output.empty() || second.output.empty())
        << first_run.output << second.output;
    if (proved) {
      EXPECT_EQ(second.output, launched);
    }
    EXPECT_EQ(read_bytes(log_), "01-01-2001 NEW\r\n" + today() + " ECHO REPLACED\r\n");
    EXPECT_EQ(read_bytes(moved, old_size), "") << "the moved log was written to";
    if (HasFailure() || proved) return;
    // The first copy's turn ended before the second copy had run: nothing
    // was shown; a longer log, and again.
    lines = std::min(most_lines, lines * 2);
  }
  GTEST_SKIP() << "the first copy's turn was always over before the second copy had run";
}

// A console of its own for runlatch.exe: a window-less console held by the
// console host, which this test attaches to, types into and reads from.
// Under wine no console has a window, and one without counts as seen there;
// on Windows itself such a console is one nobody sees, and has no prompt.
class Console : public WindowsHost {
 protected:
  void TearDown() override {
    // Off the console before its host ends: a process still attached to a
    // console that closes is ended with it.
    if (input_ != INVALID_HANDLE_VALUE) ::CloseHandle(input_);
    if (screen_ != INVALID_HANDLE_VALUE) ::CloseHandle(screen_);
    ::FreeConsole();
    if (done_ != nullptr) ::SetEvent(done_);
    if (host_.hProcess != nullptr) {
      if (::WaitForSingleObject(host_.hProcess, 5000) != WAIT_OBJECT_0)
        ::TerminateProcess(host_.hProcess, 99);
      ::CloseHandle(host_.hProcess);
      ::CloseHandle(host_.hThread);
    }
    for (HANDLE event : {go_, ended_, done_}) {
      if (event != nullptr) ::CloseHandle(event);
    }
    WindowsHost::TearDown();
  }

  // Starts the host, which waits until go() to run runlatch.exe.
  // On the desktop named, when one is.
  void open(const std::wstring& tail, const std::vector<std::wstring>& entries,
            std::wstring desktop = L"") {
    std::wstring name = L"runlatch-test-" + std::to_wstring(::GetCurrentProcessId());
    go_ = ::CreateEventW(nullptr, TRUE, FALSE, (name + L"-go").c_str());
    ended_ = ::CreateEventW(nullptr, TRUE, FALSE, (name + L"-ended").c_str());
    done_ = ::CreateEventW(nullptr, TRUE, FALSE, (name + L"-done").c_str());
    ASSERT_TRUE(go_ != nullptr && ended_ != nullptr && done_ != nullptr);
    std::wstring line = L"console_host.exe " + name + L" runlatch.exe" + tail;
    std::wstring block = environment_block(entries);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!desktop.empty()) startup.lpDesktop = desktop.data();
    ASSERT_TRUE(::CreateProcessW((program_folder() + L"console_host.exe").c_str(), line.data(),
                                 nullptr, nullptr, FALSE,
                                 CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, block.data(),
                                 folder_.c_str(), &startup, &host_));
    ::FreeConsole();
    bool attached = false;
    for (int i = 0; i < 500 && !attached; ++i) {
      attached = ::AttachConsole(host_.dwProcessId) != 0;
      if (!attached) ::Sleep(10);
    }
    ASSERT_TRUE(attached) << "AttachConsole: " << ::GetLastError();
    input_ = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    screen_ = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(input_, INVALID_HANDLE_VALUE);
    ASSERT_NE(screen_, INVALID_HANDLE_VALUE);
  }

  void go() { ASSERT_TRUE(::SetEvent(go_)); }

  // Whether runlatch.exe has ended within the time.
  bool ended_within(DWORD ms) { return ::WaitForSingleObject(ended_, ms) == WAIT_OBJECT_0; }

  // runlatch.exe's exit code, once it has ended; the console is let go.
  DWORD exit_code() {
    ::FreeConsole();
    ::SetEvent(done_);
    DWORD code = 99;
    if (::WaitForSingleObject(host_.hProcess, run_limit_ms) == WAIT_OBJECT_0) {
      ::GetExitCodeProcess(host_.hProcess, &code);
    }
    return code;
  }

  void type(WORD key, wchar_t character, DWORD modifiers = 0) {
    INPUT_RECORD records[2] = {};
    for (int i = 0; i < 2; ++i) {
      records[i].EventType = KEY_EVENT;
      KEY_EVENT_RECORD& event = records[i].Event.KeyEvent;
      event.bKeyDown = i == 0;
      event.wRepeatCount = 1;
      event.wVirtualKeyCode = key;
      event.uChar.UnicodeChar = character;
      event.dwControlKeyState = modifiers;
    }
    DWORD written = 0;
    ASSERT_TRUE(::WriteConsoleInputW(input_, records, 2, &written));
  }

  std::wstring row(SHORT y) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ::GetConsoleScreenBufferInfo(screen_, &info);
    std::wstring text(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD read = 0;
    ::ReadConsoleOutputCharacterW(screen_, text.data(), static_cast<DWORD>(text.size()),
                                  COORD{0, y}, &read);
    text.resize(read);
    while (!text.empty() && text.back() == L' ') text.pop_back();
    return text;
  }

  // The row that shows the text, or -1 within the time.
  SHORT wait_for_row(const std::wstring& text, DWORD ms) {
    for (DWORD waited = 0; waited <= ms; waited += 20) {
      for (SHORT y = 0; y < 25; ++y) {
        if (row(y) == text) return y;
      }
      ::Sleep(20);
    }
    return -1;
  }

  // The first 20 rows filled with '#', and the cursor away from the corner, for the
  // program to clear.
  void scribble_on_screen() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(::GetConsoleScreenBufferInfo(screen_, &info));
    std::wstring junk(static_cast<std::size_t>(info.dwSize.X), L'#');
    DWORD written = 0;
    for (SHORT y = 0; y < 20; ++y) {
      ::WriteConsoleOutputCharacterW(screen_, junk.data(), static_cast<DWORD>(junk.size()),
                                     COORD{0, y}, &written);
    }
    ::SetConsoleCursorPosition(screen_, COORD{5, 15});
  }

  PROCESS_INFORMATION host_{};
  HANDLE go_ = nullptr;
  HANDLE ended_ = nullptr;
  HANDLE done_ = nullptr;
  HANDLE input_ = INVALID_HANDLE_VALUE;
  HANDLE screen_ = INVALID_HANDLE_VALUE;
};

TEST_F(Console, UsageScreenIsDrawnFromTheTopLeftWithTheRuleAsDoubleLine) {
  open(L" ?", probe_environment());
  ASSERT_NO_FATAL_FAILURE(scribble_on_screen());
  CONSOLE_SCREEN_BUFFER_INFO info{};
  go();
  ASSERT_TRUE(ended_within(run_limit_ms));
  for (SHORT y = 0; y < 12; ++y) {
    std::wstring expected =
        y == usage_rule_line
            ? std::wstring(usage_rule_length, L'\u2550')
            : std::wstring(usage_lines[y], usage_lines[y] + std::strlen(usage_lines[y]));
    EXPECT_EQ(row(y), expected) << "row " << y;
  }
  for (SHORT y = 12; y < 20; ++y) EXPECT_EQ(row(y), L"") << "row " << y;
  ASSERT_TRUE(::GetConsoleScreenBufferInfo(screen_, &info));
  EXPECT_EQ(info.dwCursorPosition.X, 0);
  EXPECT_EQ(info.dwCursorPosition.Y, 12);
  EXPECT_EQ(exit_code(), 0u);
}

TEST_F(Console, ReturnPromptDropsKeysTypedAheadAndEndsOnALaterKey) {
  std::vector<std::wstring> entries = probe_environment();
  entries[2] = L"USERPROFILE=" + folder_ + L"\\missing";
  open(L" 00-00-0000 echo x", entries);
  type('A', L'a');
  type(VK_RETURN, L'\r');
  go();
  SHORT prompt = wait_for_row(L"Hit any key to return to system", run_limit_ms);
  ASSERT_GE(prompt, 2);
  EXPECT_EQ(row(prompt - 2), L"Path not found in module RUNLATCH at address 0000:0101");
  // The keys typed ahead are gone: the program still waits after its pause.
  EXPECT_FALSE(ended_within(1500));
  // Shift alone is no answer.
  type(VK_SHIFT, 0, SHIFT_PRESSED);
  EXPECT_FALSE(ended_within(700));
  // Ctrl-C is a key like any other here, and ends the wait normally.
  type('C', L'\x03', LEFT_CTRL_PRESSED);
  ASSERT_TRUE(ended_within(run_limit_ms));
  EXPECT_EQ(exit_code(), 0u);
}

// Redirected, the usage text goes to the file, and the console is cleared
// all the same.
TEST_F(Console, UsageScreenRedirectedStillClearsTheConsole) {
  const std::wstring output = folder_ + L"\\usage.txt";
  std::vector<std::wstring> entries = probe_environment();
  entries.push_back(L"RUNLATCH_TEST_OUTPUT=" + output);
  open(L" ?", entries);
  ASSERT_NO_FATAL_FAILURE(scribble_on_screen());
  CONSOLE_SCREEN_BUFFER_INFO info{};
  go();
  ASSERT_TRUE(ended_within(run_limit_ms));
  for (SHORT y = 0; y < 20; ++y) EXPECT_EQ(row(y), L"") << "row " << y;
  ASSERT_TRUE(::GetConsoleScreenBufferInfo(screen_, &info));
  EXPECT_EQ(info.dwCursorPosition.X, 0);
  EXPECT_EQ(info.dwCursorPosition.Y, 0);
  EXPECT_EQ(exit_code(), 0u);
  EXPECT_EQ(read_bytes(output), redirected_usage());
}

// The return prompt needs both standard input and standard output on the
// console; with either redirected the report ends the program at once.
TEST_F(Console, ReportWithInputRedirectedHasNoPrompt) {
  std::vector<std::wstring> entries = probe_environment();
  entries[2] = L"USERPROFILE=" + folder_ + L"\\missing";
  entries.push_back(L"RUNLATCH_TEST_INPUT=NUL");
  open(L" 00-00-0000 echo x", entries);
  go();
  ASSERT_TRUE(ended_within(run_limit_ms));
  EXPECT_EQ(row(1), L"Path not found in module RUNLATCH at address 0000:0101");
  EXPECT_LT(wait_for_row(L"Hit any key to return to system", 0), 0);
  EXPECT_EQ(exit_code(), 0u);
}

TEST_F(Console, ReportWithOutputRedirectedHasNoPrompt) {
  const std::wstring output = folder_ + L"\\report.txt";
  std::vector<std::wstring> entries = probe_environment();
  entries[2] = L"USERPROFILE=" + folder_ + L"\\missing";
  entries.push_back(L"RUNLATCH_TEST_OUTPUT=" + output);
  open(L" 00-00-0000 echo x", entries);
  go();
  ASSERT_TRUE(ended_within(run_limit_ms));
  EXPECT_EQ(read_bytes(output), report("Path not found", "0101"));
  EXPECT_LT(wait_for_row(L"Hit any key to return to system", 0), 0);
  EXPECT_EQ(exit_code(), 0u);
}

// The command gets Ctrl-C as the program found it at start: the program's
// own way of ignoring it is not passed on.
TEST_F(Console, CtrlCReachesTheCommandAndTheProgramEndsNormally) {
  open(L" 00-00-0000 wait", probe_environment());
  go();
  ASSERT_GE(wait_for_row(L"[\"" + probe_exe() + L"\" /C wait]", run_limit_ms), 0);
  // Ctrl-C to every process in the console; this test itself ignores it.
  ASSERT_TRUE(::SetConsoleCtrlHandler(nullptr, TRUE));
  ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  // The command ends by it long before its 20 s; the program goes on to
  // its normal end, with exit code 0 rather than that of a break.
  EXPECT_TRUE(ended_within(5000));
  EXPECT_EQ(exit_code(), 0u);
  ::SetConsoleCtrlHandler(nullptr, FALSE);
  EXPECT_EQ(read_bytes(log_), today() + " WAIT\r\n");
}

// A window station of its own is one that no user sees, as a scheduled
// task that runs whether the user is logged on or not has: the report is
// written and the program ends, with no prompt that nobody could answer.
TEST_F(Console, ReportOnAWindowStationNobodySeesHasNoPrompt) {
  const std::wstring name = L"runlatch-unseen-" + std::to_wstring(::GetCurrentProcessId());
  HWINSTA own = ::GetProcessWindowStation();
  HWINSTA station = ::CreateWindowStationW(name.c_str(), 0, WINSTA_ALL_ACCESS, nullptr);
  ASSERT_NE(station, nullptr);
  ASSERT_TRUE(::SetProcessWindowStation(station));
  HDESK desktop = ::CreateDesktopW(L"Default", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
  ASSERT_TRUE(::SetProcessWindowStation(own));
  ASSERT_NE(desktop, nullptr);
  std::vector<std::wstring> entries = probe_environment();
  entries[2] = L"USERPROFILE=" + folder_ + L"\\missing";
  open(L" 00-00-0000 echo x", entries, name + L"\\Default");
  go();
  EXPECT_TRUE(ended_within(run_limit_ms));
  EXPECT_EQ(row(1), L"Path not found in module RUNLATCH at address 0000:0101");
  EXPECT_LT(wait_for_row(L"Hit any key to return to system", 0), 0);
  EXPECT_EQ(exit_code(), 0u);
  ::CloseDesktop(desktop);
  ::CloseWindowStation(station);
}

}  // namespace
