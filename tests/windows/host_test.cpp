// The Windows host's own rules, called directly: the text forms between
// UTF-16 and the core, the long form of a path and what counts as a
// device, which program is cmd.exe, what an open file must be to be the
// log, the failures of a flush, the lock holder's mark, and whether anyone
// sees the console.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/windows/console_view.h"
#include "platform/windows/file_kind.h"
#include "platform/windows/file_path.h"
#include "platform/windows/holder_mark.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_errors.h"

namespace runlatch {
namespace {

struct TextCase {
  const char* name;
  std::wstring utf16;
  std::string utf8;
};

class TextForms : public testing::TestWithParam<TextCase> {};

TEST_P(TextForms, ComeBackUnitForUnit) {
  EXPECT_EQ(utf8_of(GetParam().utf16), GetParam().utf8);
  EXPECT_EQ(utf16_of(GetParam().utf8), GetParam().utf16);
}

INSTANTIATE_TEST_SUITE_P(
    Units, TextForms,
    testing::Values(
        TextCase{"ascii", L"echo x", "echo x"},
        TextCase{"two_and_three_bytes", L"\u00E9\u20AC\uFFFD", "\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBD"},
        TextCase{"pair", L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        TextCase{"lone_high_at_the_end", L"a\xD800", "a\xED\xA0\x80"},
        TextCase{"lone_low_first",
                 L"\xDFFF"
                 L"a",
                 "\xED\xBF\xBF"
                 "a"},
        // A high surrogate after a high one starts no pair with it.
        TextCase{"high_then_pair", L"\xDBFF\xD83D\xDE00", "\xED\xAF\xBF\xF0\x9F\x98\x80"},
        TextCase{"low_then_high", L"\xDC00\xD800", "\xED\xB0\x80\xED\xA0\x80"},
        TextCase{"last_plane", L"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextForms, BytesThatBeginNoWholeCharacterAreEachReplaced) {
  struct {
    std::string utf8;
    std::wstring utf16;
  } cases[] = {
      {"\x80"
       "a",
       L"\xFFFD"
       L"a"},                                   // a byte that goes on a character
      {"\xC0\x80", L"\xFFFD\xFFFD"},            // an overlong NUL
      {"\xE0\x80\xAF", L"\xFFFD\xFFFD\xFFFD"},  // an overlong '/'
      {"\xC3", L"\xFFFD"},                      // cut short
      {"\xE2\x82"
       "a",
       L"\xFFFD\xFFFD"
       L"a"},                                             // cut short before a letter
      {"\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},  // beyond U+10FFFF
      {"\xFF", L"\xFFFD"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(utf16_of(c.utf8), c.utf16) << testing::PrintToString(c.utf8);
}

struct PathCase {
  const char* name;
  std::wstring path;
  std::wstring long_form;
};

class LongPath : public testing::TestWithParam<PathCase> {};

TEST_P(LongPath, IsTheFullPathBehindTheLongPrefix) {
  EXPECT_EQ(long_path(GetParam().path), GetParam().long_form);
}

const std::wstring long_folder = L"C:\\" + std::wstring(120, L'a') + L"\\" +
                                 std::wstring(120, L'b') + L"\\" + std::wstring(120, L'c');

INSTANTIATE_TEST_SUITE_P(
    Paths, LongPath,
    testing::Values(
        PathCase{"drive", L"C:\\Users\\Anna\\RUNLATCH.LOG",
                 L"\\\\?\\C:\\Users\\Anna\\RUNLATCH.LOG"},
        PathCase{"slashes_and_dots", L"C:/Users/./Bob/../Anna//RUNLATCH.LOG",
                 L"\\\\?\\C:\\Users\\Anna\\RUNLATCH.LOG"},
        PathCase{"share", L"\\\\server\\home\\Anna\\RUNLATCH.LOG",
                 L"\\\\?\\UNC\\server\\home\\Anna\\RUNLATCH.LOG"},
        PathCase{"past_260_characters", long_folder + L"\\RUNLATCH.LOG",
                 L"\\\\?\\" + long_folder + L"\\RUNLATCH.LOG"},
        PathCase{"already_long", L"\\\\?\\D:\\p\\RUNLATCH.LOG", L"\\\\?\\D:\\p\\RUNLATCH.LOG"},
        // Left for the device test to refuse.
        PathCase{"device_namespace", L"\\\\.\\NUL\\RUNLATCH.LOG", L"\\\\.\\NUL\\RUNLATCH.LOG"}),
    [](const auto& info) { return std::string(info.param.name); });

struct DeviceCase {
  std::wstring path;
  bool device;
};

TEST(DevicePath, NamespacesAndDeviceNamesInAnyPart) {
  const DeviceCase cases[] = {
      {L"\\\\.\\NUL\\RUNLATCH.LOG", true},
      {L"\\\\.\\pipe\\RUNLATCH.LOG", true},
      {L"\\??\\C:\\Users\\RUNLATCH.LOG", true},
      {L"\\\\?\\GLOBALROOT\\Device\\Null\\RUNLATCH.LOG", true},
      {L"\\\\?\\C:\\Users\\NUL\\RUNLATCH.LOG", true},
      {L"\\\\?\\C:\\Users\\nul.txt\\RUNLATCH.LOG", true},
      {L"\\\\?\\C:\\Users\\Con\\RUNLATCH.LOG", true},
      {L"\\\\?\\C:\\Users\\COM1 \\RUNLATCH.LOG", true},
      {L"\\\\?\\C:\\Users\\lpt9.log\\RUNLATCH.LOG", true},
      {L"\\\\?\\C:\\Users\\COM\u00B9\\RUNLATCH.LOG", true},
      {L"\\\\?\\C:\\Users\\AUX:stream\\RUNLATCH.LOG", true},
      {L"\\\\?\\C:\\CONOUT$\\RUNLATCH.LOG", true},
      {L"\\\\?\\UNC\\server\\PRN\\RUNLATCH.LOG", true},
      {L"\\\\?\\C:\\Users\\Anna\\RUNLATCH.LOG", false},
      {L"\\\\?\\UNC\\server\\home\\RUNLATCH.LOG", false},
      {L"\\\\?\\C:\\console\\nully\\COM10\\LPT\\aux_\\RUNLATCH.LOG", false},
      {L"C:\\Users\\Anna\\RUNLATCH.LOG", false},
  };
  for (const DeviceCase& c : cases) {
    EXPECT_EQ(names_a_device(c.path), c.device) << testing::PrintToString(utf8_of(c.path));
  }
}

// cmd.exe gets /S /C "...", which keeps a command's quotes as typed, under
// every name Windows starts it by.
TEST(CmdName, IsTheNameWindowsOpens) {
  const struct {
    std::wstring program;
    bool cmd;
  } cases[] = {
      {L"C:\\Windows\\system32\\cmd.exe", true},
      {L"C:\\WINDOWS\\SYSTEM32\\CMD.EXE", true},
      {L"c:/windows/system32/Cmd.Exe", true},
      {L"cmd.exe", true},
      // Trailing dots and blanks, which Windows takes off the last part.
      {L"C:\\Windows\\system32\\cmd.exe.", true},
      {L"C:\\Windows\\system32\\cmd.exe ", true},
      {L"C:\\Windows\\system32\\cmd.exe. . ..", true},
      {L"C:\\Windows.\\system32 \\cmd.exe.", true},
      // . and .. resolved first.
      {L"C:\\Windows\\system32\\..\\system32\\cmd.exe", true},
      {L"C:\\Windows\\system32\\cmd.exe\\.", true},
      {L"C:\\Windows\\system32\\cmd.exe\\..", false},
      {L"C:\\Windows\\cmd.exe\\..\\system32\\CMD.EXE", true},
      {L"C:\\Windows\\system32\\\\cmd.exe", true},
      // The long form takes the name as it stands: no file has it.
      {L"\\\\?\\C:\\Windows\\system32\\cmd.exe", true},
      {L"\\\\?\\C:\\Windows\\system32\\cmd.exe.", false},
      {L"\\??\\C:\\Windows\\system32\\cmd.exe", true},
      {L"\\\\.\\C:\\Windows\\system32\\cmd.exe .", true},
      {L"\\\\server\\share\\cmd.exe.", true},
      // Other programs, and a folder.
      {L"C:\\Windows\\system32\\cmd.exe\\", false},
      {L"C:\\Windows\\system32\\cmd.ex", false},
      {L"C:\\Windows\\system32\\cmd.exe.exe", false},
      {L"C:\\Windows\\system32\\xcmd.exe", false},
      {L"C:\\Windows\\system32\\cmd", false},
      {L"C:\\4DOS\\4dos.com", false},
      {L"C:\\Windows\\system32\\cmd.exe x", false},
      {L"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(names_cmd(c.program), c.cmd) << testing::PrintToString(utf8_of(c.program));
  }
}

// The log must be a plain file on a disk. A block device, a volume or a
// disk answers FILE_TYPE_DISK too, but not as a file does: under wine a
// block device has no attributes and no identity.
TEST(PlainFile, OnlyAFileOnADiskWithItsOwnIdentity) {
  const FileFacts file{FILE_TYPE_DISK, true, false, true, FILE_ATTRIBUTE_ARCHIVE, true};
  EXPECT_TRUE(is_plain_file(file));
  FileFacts read_only = file;
  read_only.attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
  EXPECT_TRUE(is_plain_file(read_only));
  const struct {
    const char* what;
    FileFacts facts;
  } refused[] = {
      {"a block device under wine", {FILE_TYPE_DISK, true, false, false, 0, false}},
      {"a volume or a disk", {FILE_TYPE_DISK, false, false, false, 0, false}},
      {"no identity", {FILE_TYPE_DISK, true, false, true, FILE_ATTRIBUTE_ARCHIVE, false}},
      {"no attributes", {FILE_TYPE_DISK, true, false, false, 0, true}},
      {"a folder", {FILE_TYPE_DISK, true, true, true, FILE_ATTRIBUTE_DIRECTORY, true}},
      {"a folder by its attributes",
       {FILE_TYPE_DISK, true, false, true, FILE_ATTRIBUTE_DIRECTORY, true}},
      {"a device by its attributes",
       {FILE_TYPE_DISK, true, false, true, FILE_ATTRIBUTE_DEVICE, true}},
      {"a character device", {FILE_TYPE_CHAR, true, false, true, FILE_ATTRIBUTE_ARCHIVE, true}},
      {"a pipe", {FILE_TYPE_PIPE, true, false, true, FILE_ATTRIBUTE_ARCHIVE, true}},
      {"unknown", {FILE_TYPE_UNKNOWN, true, false, true, FILE_ATTRIBUTE_ARCHIVE, true}},
  };
  for (const auto& c : refused) EXPECT_FALSE(is_plain_file(c.facts)) << c.what;
}

// A flush that fails fails as a write does; a file system with nothing to
// flush has not failed.
TEST(CommitFailure, IsThatOfAWrite) {
  const struct {
    DWORD error;
    Failure failure;
  } cases[] = {
      {ERROR_DISK_FULL, Failure::folder_full},
      {ERROR_HANDLE_DISK_FULL, Failure::folder_full},
      {ERROR_IO_DEVICE, Failure::device_error},
      {ERROR_CRC, Failure::device_error},
      {ERROR_NETNAME_DELETED, Failure::device_error},
      {ERROR_WRITE_FAULT, Failure::write_fault},
      {ERROR_NOT_READY, Failure::drive_not_ready},
      {ERROR_WRITE_PROTECT, Failure::write_protected},
      {ERROR_ACCESS_DENIED, Failure::access_denied},
      {ERROR_INVALID_HANDLE, Failure::other},
      {ERROR_INVALID_FUNCTION, Failure::none},
      {ERROR_NOT_SUPPORTED, Failure::none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(commit_failure_from_windows_error(c.error), c.failure) << c.error;
  }
}

// The area of the mark as a test sees it: the bytes others hold, and the
// tries made.
class MarkArea final : public MarkProbe {
 public:
  bool marked(std::uint64_t first, std::uint64_t count) override {
    EXPECT_LE(first + count, mark_area_size);
    ++tries;
    if (before_try) before_try(tries);
    auto at = held.lower_bound(first);
    return at != held.end() && *at < first + count;
  }
  std::set<std::uint64_t> held;
  int tries = 0;
  std::function<void(int)> before_try;
};

// Process ids that the old mark, eight bits of pid >> 2, could not tell
// apart, and the same id in two turns.
TEST(HolderMark, TellsApartHoldersWhoseIdsShareLowBits) {
  const std::uint32_t ids[] = {0x104, 0x504, 0x10504, 0xFFFFFD04, 0x7FFFFD04};
  std::set<std::uint64_t> marks;
  for (std::uint32_t id : ids) {
    for (std::uint16_t turn : {0, 1, 0xFFFF}) {
      std::uint64_t mark = holder_mark(id, turn);
      EXPECT_LT(mark, mark_area_size);
      EXPECT_TRUE(marks.insert(mark).second) << id << " " << turn;
      EXPECT_NE(holder_of(mark), 0u);
    }
  }
}

TEST(HolderMark, IsReadWholeInABoundedNumberOfTries) {
  const std::uint64_t marks[] = {0,
                                 1,
                                 holder_mark(0x104, 7),
                                 holder_mark(0x504, 7),
                                 holder_mark(0xFFFFFFFF, 0xFFFF),
                                 mark_area_size / 2 - 1,
                                 mark_area_size / 2};
  for (std::uint64_t mark : marks) {
    MarkArea area;
    area.held.insert(mark);
    EXPECT_EQ(read_holder(area, 0), holder_of(mark)) << mark;
    EXPECT_LE(area.tries, mark_bits + 2) << mark;
    // The holder read last, still there: one try.
    area.tries = 0;
    EXPECT_EQ(read_holder(area, holder_of(mark)), holder_of(mark));
    EXPECT_EQ(area.tries, 1);
    // Another holder now: read anew.
    area.tries = 0;
    EXPECT_EQ(read_holder(area, holder_of(mark ^ 0x10000)), holder_of(mark));
    EXPECT_LE(area.tries, mark_bits + 3);
  }
  // No mark (a holder of another kind, or one that set none).
  MarkArea empty;
  EXPECT_EQ(read_holder(empty, 0), 0u);
  EXPECT_EQ(empty.tries, 1);
}

// The holder changes while the mark is read: the waiter is told of no
// holder or of the new one, never of the old one.
TEST(HolderMark, ChangedWhileReadIsNeverTheOldHolder) {
  const std::uint64_t old_mark = holder_mark(0x104, 1);
  const std::uint64_t new_mark = holder_mark(0x504, 2);
  for (int change = 1; change <= mark_bits + 2; ++change) {
    MarkArea area;
    area.held.insert(old_mark);
    area.before_try = [&](int tries) {
      if (tries == change) area.held = {new_mark};
    };
    std::uint64_t holder = read_holder(area, 0);
    EXPECT_TRUE(holder == 0 || holder == holder_of(new_mark)) << change << " " << holder;
    area.before_try = nullptr;
    area.tries = 0;
    EXPECT_EQ(read_holder(area, holder), holder_of(new_mark));
  }
}

// Whether anyone can answer the return prompt: on a window station that no
// user sees, nobody; else a console with a window shown, or one a terminal
// shows, and one without a window only where the system shows those.
TEST(ConsoleSeen, OnlyWhereSomeoneCanSeeIt) {
  struct {
    ConsoleView view;
    bool seen;
  } cases[] = {
      {{true, ConsoleWindow::shown, false}, true},
      {{true, ConsoleWindow::terminal, false}, true},
      {{true, ConsoleWindow::hidden, false}, false},
      // CREATE_NO_WINDOW on Windows; any console under wine.
      {{true, ConsoleWindow::none, false}, false},
      {{true, ConsoleWindow::none, true}, true},
      {{true, ConsoleWindow::hidden, true}, false},
      // A scheduled task's or a service's station.
      {{false, ConsoleWindow::shown, false}, false},
      {{false, ConsoleWindow::terminal, false}, false},
      {{false, ConsoleWindow::none, true}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(anyone_sees(c.view), c.seen)
        << c.view.station_visible << " " << static_cast<int>(c.view.window) << " "
        << c.view.shown_without_window;
  }
}

}  // namespace
}  // namespace runlatch
