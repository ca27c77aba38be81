// RUNLATCH.EXE and the machine around it under DOSBox: critical device
// errors raised by a resident injector, the return prompt answered by a
// resident key typer, the order of the program's DOS calls kept by a
// resident call log, and what a launched command finds of the vectors, the
// break setting, the cursor, the display and the memory, recorded by
// STATE.COM as the interpreter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dos_session.h"
#include "state_fields.h"

namespace runlatch_dos_test {
namespace {

const std::string state_interpreter = "set COMSPEC=C:\\STATE.COM";
const std::string old_log = "01-01-2000 OLD\r\n";
const std::string injector = "CRITERR FILE=C:\\RUNLATCH.LOG ";

std::string vectors(const State& state) {
  return state.at("V00") + " " + state.at("V04") + " " + state.at("V24");
}

unsigned hex(const std::string& digits) {
  return static_cast<unsigned>(std::stoul(digits, nullptr, 16));
}

std::uint16_t program_segment(const Session& session) {
  std::string bytes = session.read("SEGMENT.BIN");
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(0)) |
                                    static_cast<unsigned char>(bytes.at(1)) << 8);
}

std::string report_line(const std::string& message, const Session& session,
                        const std::string& step) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04X", (program_segment(session) + 0x10) & 0xFFFF);
  return message + " in module RUNLATCH at address " + digits + ":" + step;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

// The row of the screen that holds exactly this text, or -1.
int row_of(const Screen& screen, const std::string& text) {
  for (int row = 0; row < static_cast<int>(screen.rows.size()); ++row) {
    if (screen.rows[row] == padded(text)) return row;
  }
  return -1;
}

// A row as STATE FILL writes it.
std::string filled_row(int row) {
  char text[8];
  std::snprintf(text, sizeof text, "ROW%02X", row & 0xFF);
  return padded(text);
}

// Critical device errors: the injector turns the Nth chosen call on the run
// log into a critical error, as DOS raises one.

struct CriticalCase {
  const char* name;
  const char* calls;  // the injector's options
  bool log_exists;
  const char* message;
  const char* step;
  const char* counters;  // the end of the injector's line of counters after the run
};

// One critical error, which the program's handler took and never returned
// from, with the extended error asked for once.
const char* const abandoned = "raised=0001 returned=0000 answer=FF ext=0001";

const CriticalCase critical_cases[] = {
    // The ensure: open, the seeks and read of the append window, close.
    {"NotReadyOpening", "FN=3D N=1 ERR=02", true, "Disk not ready", "0101", abandoned},
    {"NotReadyCreating", "FN=3C N=1 ERR=02", false, "Disk not ready", "0101", abandoned},
    {"WriteProtectedPositioning", "FN=42 N=1 ERR=00", true, "Permission denied", "0101", abandoned},
    {"UnknownUnitReadingTheWindow", "FN=3F N=1 ERR=01", true, "Device unavailable", "0101",
     abandoned},
    {"UnknownMediaClosing", "FN=3E N=1 ERR=07", true, "Disk-media error", "0102", abandoned},
    // The scan: open, the test for the end, close.
    {"WriteFaultOpeningTheScan", "FN=3D N=2 ERR=0A", true, "Device fault", "0201", abandoned},
    {"AnyOtherReadingTheScan", "FN=3F N=2 ERR=0C", true, "Device I/O error", "0202", abandoned},
    {"SharingViolationClosingTheScan", "FN=3E N=2 ERR=02 EXT=20", true, "Permission denied", "0205",
     abandoned},
    // The append: open, positioning, the record's write at the close.
    {"LockViolationOpeningTheAppend", "FN=3D N=3 ERR=02 EXT=21", true, "Permission denied", "0301",
     abandoned},
    {"NotReadyPositioningTheAppend", "FN=42 N=5 ERR=02", true, "Disk not ready", "0301", abandoned},
    // The disk reset that a write-protected disk asks for meets a critical
    // error of its own: answered "ignore", and nothing else comes of it.
    {"WriteProtectedWritingTheRecord", "FN=40 N=1 ERR=00 RESET=1", true, "Permission denied",
     "0307", "raised=0002 returned=0001 answer=00 ext=0001"},
};

class CriticalError : public testing::TestWithParam<CriticalCase> {};

TEST_P(CriticalError, OneReportTheLogAsItWasNoSystemPromptTheVectorsBack) {
  const CriticalCase& c = GetParam();
  Session session;
  if (c.log_exists) session.write("RUNLATCH.LOG", old_log);
  ASSERT_TRUE(session.run({state_interpreter, "STATE", injector + c.calls, "SEGMENT",
                           "RUNLATCH 00-00-0000 X > OUT.TXT", "RESSTAT > RS.TXT", "STATE"}));
  EXPECT_EQ(session.read("OUT.TXT"), "\r\n" + report_line(c.message, session, c.step) + "\r\n");
  if (c.log_exists) {
    EXPECT_EQ(session.read("RUNLATCH.LOG"), old_log);
  } else {
    EXPECT_FALSE(session.exists("RUNLATCH.LOG"));
  }
  // The injector's INT 24h never came back (a system handler would have
  // answered it), but for the reset's, which the program's answered.
  std::vector<std::string> counters = lines_of(session.read("RS.TXT"));
  ASSERT_FALSE(counters.empty());
  const std::string& line = counters[0];
  ASSERT_GE(line.size(), std::string(c.counters).size());
  EXPECT_EQ(line.substr(line.size() - std::string(c.counters).size()), c.counters) << line;
  // No command ran; the vectors after the end are those from before.
  std::vector<State> states = parse_states(session.read("STATE.TXT"));
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(vectors(states[1]), vectors(states[0]));
}

INSTANTIATE_TEST_SUITE_P(Dos, CriticalError, testing::ValuesIn(critical_cases),
                         [](const testing::TestParamInfo<CriticalCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(CriticalErrors, OneWhileTheEndClosesTheLogIsAFurtherReport) {
  Session session;
  session.write("RUNLATCH.LOG", old_log);
  // The scan's read fails, which leaves the log open for the end to close;
  // a second injector fails that close too.
  ASSERT_TRUE(session.run({injector + "FN=3F N=2 ERR=02", injector + "FN=3E N=2 ERR=0C", "SEGMENT",
                           "RUNLATCH 00-00-0000 X > OUT.TXT"}));
  EXPECT_EQ(session.read("OUT.TXT"), "\r\n" + report_line("Disk not ready", session, "0202") +
                                         "\r\n\r\n" +
                                         report_line("Device I/O error", session, "0501") + "\r\n");
  EXPECT_EQ(session.read("RUNLATCH.LOG"), old_log);
}

TEST(CriticalErrors, BeforeDos3NoExtendedErrorIsAskedForASharingViolation) {
  Session session;
  session.write("RUNLATCH.LOG", old_log);
  ASSERT_TRUE(session.run({"VER SET 2 10", injector + "FN=3D N=1 ERR=02 EXT=20", "SEGMENT",
                           "RUNLATCH 00-00-0000 X > OUT.TXT", "RESSTAT > RS.TXT"}));
  EXPECT_EQ(session.read("OUT.TXT"),
            "\r\n" + report_line("Disk not ready", session, "0101") + "\r\n");
  std::vector<std::string> counters = lines_of(session.read("RS.TXT"));
  ASSERT_FALSE(counters.empty());
  EXPECT_NE(counters[0].find("raised=0001 returned=0000 answer=FF ext=0000"), std::string::npos)
      << counters[0];
}

// The return prompt, with the report and the prompt on the console and the
// keys typed by the resident key typer.

TEST(ReturnPrompt, KeysTypedBeforeAndDuringThePauseAreDroppedAKeyAfterItEndsTheWait) {
  Session session;
  // One key typed ahead before RUNLATCH runs, two more in the first timer
  // ticks (within the pause), the last one about two seconds on.
  ASSERT_TRUE(session.run({injector + "FN=3D N=1 ERR=02", "KEYTYPE 1E61 1:1F73 2:2064 36:1C0D",
                           "SEGMENT", "RUNLATCH 00-00-0000 X", "RESSTAT > RS.TXT", "SCREEN"}));
  std::vector<std::string> status = lines_of(session.read("RS.TXT"));
  ASSERT_EQ(status.size(), 3u);
  // The program was still waiting when the last key came, and took it.
  EXPECT_NE(status[1].find("typed=03 of=03"), std::string::npos) << status[1];
  EXPECT_EQ(status[2], "BUFFER keys=0000");
  Screen screen = parse_screen(session.read("SCREEN.BIN"));
  ASSERT_EQ(screen.rows.size(), 25u);
  int report = row_of(screen, report_line("Disk not ready", session, "0101"));
  ASSERT_GE(report, 0);
  ASSERT_LT(report, 22);
  EXPECT_EQ(screen.rows[report + 1], padded(""));
  EXPECT_EQ(screen.rows[report + 2], padded("Hit any key to return to system"));
  for (const std::string& row : screen.rows) {
    EXPECT_EQ(row.find("Abort"), std::string::npos) << row;
  }
}

// With the timer's interrupt (IRQ 0) masked, as a program run before
// RUNLATCH may leave it, the BIOS tick count stands still: the pause before
// the key read ends all the same, and the key that KEYWAIT types at the
// read (it needs no tick) ends the wait.
TEST(ReturnPrompt, ThePauseEndsWithTheTimerInterruptMasked) {
  Session session;
  ASSERT_TRUE(session.run({"MASKIRQ", injector + "FN=3D N=1 ERR=02", "KEYWAIT 1C0D", "SEGMENT",
                           "RUNLATCH 00-00-0000 X", "SCREEN"},
                          {'C', false, 15000}));
  Screen screen = parse_screen(session.read("SCREEN.BIN"));
  ASSERT_EQ(screen.rows.size(), 25u);
  int report = row_of(screen, report_line("Disk not ready", session, "0101"));
  ASSERT_GE(report, 0);
  ASSERT_LT(report, 22);
  EXPECT_EQ(screen.rows[report + 2], padded("Hit any key to return to system"));
}

TEST(ReturnPrompt, StandardInputRedirectedGivesTheReportAndNoWait) {
  Session session;
  ASSERT_TRUE(session.run({injector + "FN=3D N=1 ERR=02", "KEYTYPE 36:1C0D", "SEGMENT",
                           "RUNLATCH 00-00-0000 X < NUL", "RESSTAT > RS.TXT", "SCREEN"}));
  std::vector<std::string> status = lines_of(session.read("RS.TXT"));
  ASSERT_EQ(status.size(), 3u);
  EXPECT_NE(status[1].find("typed=00 of=01"), std::string::npos) << status[1];
  Screen screen = parse_screen(session.read("SCREEN.BIN"));
  ASSERT_EQ(screen.rows.size(), 25u);
  EXPECT_GE(row_of(screen, report_line("Disk not ready", session, "0101")), 0);
  EXPECT_EQ(row_of(screen, "Hit any key to return to system"), -1);
}

// A key that reads as two bytes (00h or E0h, then its scan code) is taken
// whole: nothing of it is left for the next program. An E0h typed as a
// character (Alt and 224) is one byte and ends the wait alone.
struct KeyCase {
  const char* name;
  const char* key;  // the key word: scan code, character
};

class PromptKey : public testing::TestWithParam<KeyCase> {};

TEST_P(PromptKey, EndsTheWaitAndLeavesNothingBehind) {
  const KeyCase& c = GetParam();
  Session session;
  ASSERT_TRUE(session.run({injector + "FN=3D N=1 ERR=02", std::string("KEYTYPE 36:") + c.key,
                           "RUNLATCH 00-00-0000 X", "KEYPRB D > KEYS.TXT", "RESSTAT > RS.TXT"}));
  std::vector<std::string> status = lines_of(session.read("RS.TXT"));
  ASSERT_EQ(status.size(), 3u);
  EXPECT_NE(status[1].find("typed=01 of=01"), std::string::npos) << status[1];
  EXPECT_EQ(status[2], "BUFFER keys=0000");
  EXPECT_EQ(session.read("KEYS.TXT"), "DOS\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Dos, PromptKey,
    testing::Values(KeyCase{"Up", "4800"}, KeyCase{"F1", "3B00"}, KeyCase{"EnhancedUp", "48E0"},
                    KeyCase{"AlphaTypedAsACharacter", "00E0"}, KeyCase{"Letter", "1E61"}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// Standard handles closed when the program starts (RUNWITH closes them and
// starts it): no file of the program's own takes one, so the report, which
// goes to handle 1, never lands in the run log, also when a critical error
// abandoned the log's close.
struct ClosedHandleCase {
  const char* name;
  const char* closed;  // RUNWITH's mask
  const char* calls;   // the injector's, or empty
  bool recorded;
};

class ClosedStandardHandles : public testing::TestWithParam<ClosedHandleCase> {};

TEST_P(ClosedStandardHandles, TheRunLogNeverTakesOne) {
  const ClosedHandleCase& c = GetParam();
  Session session;
  session.write("RUNLATCH.LOG", old_log);
  std::vector<std::string> lines = {"set COMSPEC=C:\\RECORD.COM"};
  if (*c.calls != '\0') lines.push_back(injector + c.calls);
  lines.push_back(std::string("RUNWITH ") + c.closed + " 00-00-0000 X");
  ASSERT_TRUE(session.run(lines));
  EXPECT_EQ(session.read("RUNLATCH.LOG"), c.recorded ? old_log + today + " X\r\n" : old_log);
  EXPECT_EQ(session.exists("RECEIVED.BIN"), c.recorded);
}

INSTANTIATE_TEST_SUITE_P(Dos, ClosedStandardHandles,
                         testing::Values(
                             // The injector abandons the close of the log that the first
                             // opening made, before DOS saw it: the log stays open on its
                             // handle while the report is written.
                             ClosedHandleCase{"OutputClosedTheCloseAbandoned", "2",
                                              "FN=3E N=1 ERR=07", false},
                             // Every standard handle taken while the log is opened, and free again.
                             ClosedHandleCase{"AllFiveClosed", "1F", "", true}),
                         [](const testing::TestParamInfo<ClosedHandleCase>& info) {
                           return std::string(info.param.name);
                         });

// Ctrl-C with BREAK ON, as a real DOS acts on it: CTRLC raises INT 23h at
// the Nth call that the program makes while break checking is on, and a
// shell's handler ends the program there. Wherever that is, the vectors
// afterwards are the system's: the program never has a handler of its own
// in a vector while break checking is on. N goes up until the program
// makes no Nth such call.
struct BreakCase {
  const char* name;
  std::vector<std::string> before;  // after the first STATE
  const char* call;                 // behind RUNLATCH
};

class BreakOn : public testing::TestWithParam<BreakCase> {};

TEST_P(BreakOn, ACtrlCAtAnyCallEndsTheProgramWithTheSystemsVectors) {
  const BreakCase& c = GetParam();
  int raised_runs = 0;
  for (int n = 1; n <= 40; ++n) {
    Session session;
    std::vector<std::string> lines = {state_interpreter, "STATE"};
    lines.insert(lines.end(), c.before.begin(), c.before.end());
    for (const std::string& line :
         {"CTRLC " + std::to_string(n), std::string("RUNLATCH ") + c.call + " > OUT.TXT",
          std::string("RESSTAT > RS.TXT"), std::string("STATE")}) {
      lines.push_back(line);
    }
    ASSERT_TRUE(session.run(lines)) << n;
    std::vector<std::string> status = lines_of(session.read("RS.TXT"));
    ASSERT_FALSE(status.empty()) << n;
    ASSERT_EQ(status[0].substr(0, 6), "CTRLC ") << status[0];
    std::vector<State> states = parse_states(session.read("STATE.TXT"));
    ASSERT_GE(states.size(), 2u) << n;
    if (status[0].find("raised=0000") != std::string::npos) {
      // No Nth call: the program ran to its end, the command with it.
      EXPECT_EQ(session.read("RUNLATCH.LOG"),
                std::string(today) + " " + std::string(c.call).substr(11) + "\r\n")
          << n;
      EXPECT_EQ(states.size(), 3u) << n;
      break;
    }
    ++raised_runs;
    EXPECT_EQ(vectors(states.back()), vectors(states.front())) << "Ctrl-C at call " << n;
  }
  EXPECT_GT(raised_runs, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Dos, BreakOn,
    testing::Values(BreakCase{"TheUsersSetting", {"BREAKON"}, "00-00-0000 X"},
                    // The command turns it on and leaves the cursor on the
                    // last line, for the line break after it.
                    BreakCase{"TheCommandsSetting", {}, "00-00-0000 X BREAK=ON LAST"}),
    [](const testing::TestParamInfo<BreakCase>& info) { return std::string(info.param.name); });

// Around the command, as STATE.COM finds it.

TEST(AroundTheCommand, TheSystemsVectorsAndTheUsersBreakForItItsBreakKeptAfter) {
  Session session;
  ASSERT_TRUE(session.run(
      {state_interpreter, "STATE BREAK=ON", "RUNLATCH 00-00-0000 X BREAK=OFF", "STATE"}));
  std::vector<State> states = parse_states(session.read("STATE.TXT"));
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(vectors(states[1]), vectors(states[0]));
  EXPECT_EQ(states[1].at("BRK"), "01");
  EXPECT_EQ(vectors(states[2]), vectors(states[0]));
  EXPECT_EQ(states[2].at("BRK"), "00");
}

TEST(AroundTheCommand, AfterAFailedStartTheVectorsAreTheSystemsAgain) {
  Session session;
  ASSERT_TRUE(session.run({"set COMSPEC=C:\\MISSING.COM", "STATE", "SEGMENT",
                           "RUNLATCH 00-00-0000 X > OUT.TXT", "STATE"}));
  EXPECT_EQ(session.read("OUT.TXT"),
            "\r\n" + report_line("Illegal function call", session, "0401") + "\r\n");
  std::vector<State> states = parse_states(session.read("STATE.TXT"));
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(vectors(states[1]), vectors(states[0]));
}

TEST(AroundTheCommand, FromTheLastLineTheTextAreaGoesUpBeforeTheCommandAndAfterIt) {
  Session session;
  // The cursor on the last line, column 6; the command writes an M where
  // its output begins and leaves the cursor on the last line.
  ASSERT_TRUE(session.run(
      {state_interpreter, "STATE FILL AT=1805", "RUNLATCH 00-00-0000 X MARK=M LAST", "SCREEN"}));
  std::vector<State> states = parse_states(session.read("STATE.TXT"));
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[1].at("CUR"), "1705");  // one line up, same column
  EXPECT_EQ(states[1].at("SHP"), "0707");  // the normal shape
  Screen screen = parse_screen(session.read("SCREEN.BIN"));
  ASSERT_EQ(screen.rows.size(), 25u);
  // Twice up by one line, the last screen line untouched by either.
  for (int row = 0; row < 22; ++row) EXPECT_EQ(screen.rows[row], filled_row(row + 2)) << row;
  EXPECT_EQ(screen.rows[22], padded("     M"));
  EXPECT_EQ(screen.rows[23], padded(""));
  EXPECT_EQ(screen.rows[24], filled_row(24));
  EXPECT_EQ(screen.cursor_row, 23);
  EXPECT_EQ(screen.cursor_column, 0);
}

TEST(AroundTheCommand, RedirectedTheLineBreakAfterTheCommandGoesToStandardOutput) {
  Session session;
  ASSERT_TRUE(session.run(
      {state_interpreter, "STATE FILL AT=1805", "RUNLATCH 00-00-0000 X LAST > OUT.TXT", "SCREEN"}));
  EXPECT_EQ(session.read("OUT.TXT"), "\r\n");
  Screen screen = parse_screen(session.read("SCREEN.BIN"));
  ASSERT_EQ(screen.rows.size(), 25u);
  // Up by one line before the command, as on the console, and not after.
  for (int row = 0; row < 23; ++row) EXPECT_EQ(screen.rows[row], filled_row(row + 1)) << row;
  EXPECT_EQ(screen.rows[23], padded(""));
  EXPECT_EQ(screen.rows[24], filled_row(24));
  EXPECT_EQ(screen.cursor_row, 24);
  EXPECT_EQ(screen.cursor_column, 0);
}

TEST(AroundTheCommand, ElsewhereNothingScrollsAndTheEndGivesBackTheShape) {
  Session session;
  ASSERT_TRUE(session.run({state_interpreter, "STATE FILL AT=0A05 SHAPE=0B0C",
                           "RUNLATCH 00-00-0000 X MARK=M", "SCREEN", "STATE"}));
  std::vector<State> states = parse_states(session.read("STATE.TXT"));
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(states[1].at("CUR"), "0A05");
  EXPECT_EQ(states[1].at("SHP"), "0707");
  EXPECT_EQ(states[2].at("CUR"), "0A06");  // where the command left it
  EXPECT_EQ(states[2].at("SHP"), "0B0C");  // the shape found at start
  Screen screen = parse_screen(session.read("SCREEN.BIN"));
  ASSERT_EQ(screen.rows.size(), 25u);
  for (int row = 0; row < 25; ++row) {
    if (row != 10) {
      EXPECT_EQ(screen.rows[row], filled_row(row)) << row;
    }
  }
  EXPECT_EQ(screen.rows[10], padded("ROW0AM"));
}

// The shape the end gives back for the shape found at start: a start line
// below the end line is made the normal shape; a cursor switched off (bit
// 5 of the start line) stays off, whatever its lines.
struct ShapeCase {
  const char* name;
  const char* found;
  const char* given_back;
};

class CursorShape : public testing::TestWithParam<ShapeCase> {};

TEST_P(CursorShape, TheEndGivesBackTheShapeFoundOrTheNormalOneForABadShape) {
  const ShapeCase& c = GetParam();
  Session session;
  ASSERT_TRUE(session.run({state_interpreter, std::string("STATE SHAPE=") + c.found,
                           "RUNLATCH 00-00-0000 X", "STATE"}));
  std::vector<State> states = parse_states(session.read("STATE.TXT"));
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(states[1].at("SHP"), "0707");  // shown for the command
  EXPECT_EQ(states[2].at("SHP"), c.given_back);
}

INSTANTIATE_TEST_SUITE_P(Dos, CursorShape,
                         testing::Values(ShapeCase{"StartBelowEnd", "0C0B", "0707"},
                                         ShapeCase{"Off", "2000", "2000"},
                                         ShapeCase{"OffWithItsLines", "2607", "2607"},
                                         ShapeCase{"OffWithStartBelowEnd", "2C0B", "2C0B"}),
                         [](const testing::TestParamInfo<ShapeCase>& info) {
                           return std::string(info.param.name);
                         });

// Output that the program writes through DOS after it has handed the
// screen to a command (a report, a fatal message) moves the output
// position: the end leaves the cursor below it, where the next program
// writes.
struct AfterTheCommandCase {
  const char* name;
  std::vector<std::string> setup;
  bool report;       // a report at the launch's step, else the fatal message
  const char* text;  // its message
};

class OutputAfterTheCommand : public testing::TestWithParam<AfterTheCommandCase> {};

TEST_P(OutputAfterTheCommand, StaysOnTheScreenAndTheCursorEndsBelowIt) {
  const AfterTheCommandCase& c = GetParam();
  Session session;
  std::vector<std::string> lines = {"STATE FILL AT=0A00", "SEGMENT"};
  lines.insert(lines.end(), c.setup.begin(), c.setup.end());
  // No return prompt: standard input is not the console.
  for (const char* line : {"RUNLATCH 00-00-0000 X < NUL", "STATE MARK=Z", "SCREEN"}) {
    lines.push_back(line);
  }
  ASSERT_TRUE(session.run(lines));
  Screen screen = parse_screen(session.read("SCREEN.BIN"));
  ASSERT_EQ(screen.rows.size(), 25u);
  std::string text = c.report ? report_line(c.text, session, "0401") : c.text;
  EXPECT_EQ(screen.rows[10], filled_row(10));
  EXPECT_EQ(screen.rows[11], padded(text));
  EXPECT_EQ(screen.rows[12], padded("ZOW0C"));  // the next program's output
  std::vector<State> states = parse_states(session.read("STATE.TXT"));
  ASSERT_GE(states.size(), 2u);
  EXPECT_EQ(states.back().at("CUR"), "0C00");
}

INSTANTIATE_TEST_SUITE_P(Dos, OutputAfterTheCommand,
                         testing::Values(AfterTheCommandCase{"MissingInterpreter",
                                                             {"set COMSPEC=C:\\MISSING.COM"},
                                                             true,
                                                             "Illegal function call"},
                                         AfterTheCommandCase{
                                             "FatalMessageAfterTheCommandRan",
                                             {state_interpreter, "CRITERR FN=4A N=4 RET=07"},
                                             false,
                                             "DOS memory-arena error"}),
                         [](const testing::TestParamInfo<AfterTheCommandCase>& info) {
                           return std::string(info.param.name);
                         });

// The calls the program makes, as CALLLOG.COM kept them: one State a call
// (FN FL AX BX CX DX PSP V24), the program's own told apart from its
// command's by their prefix. The program's segment is its prefix's, so a
// vector of the program's own points into the caller's prefix segment.

struct KeptCalls {
  std::vector<State> calls;
  std::string counts;  // CALLLOG's last line
};

KeptCalls kept_calls(const Session& session) {
  KeptCalls kept;
  kept.calls = parse_states(session.read("CALLS.TXT"));
  std::vector<std::string> lines = lines_of(session.read("CALLS.TXT"));
  if (!lines.empty() && lines.back().rfind("END ", 0) == 0) {
    kept.counts = lines.back();
    kept.calls.pop_back();
  }
  return kept;
}

bool own_critical_error_handler(const State& call) {
  return call.at("V24").substr(0, 4) == call.at("PSP");
}

// The program's calls of the functions kept, as words: the file calls on
// the run log (create, open, write, close), the disk reset and the start
// of the command.
std::vector<std::string> program_steps(const std::vector<State>& calls, const std::string& psp) {
  std::vector<std::string> steps;
  for (const State& call : calls) {
    if (call.at("PSP") != psp) continue;
    const std::string& fn = call.at("FN");
    bool on_log = (hex(call.at("FL")) & 1) != 0;
    if (fn == "0D") steps.push_back("reset");
    if (fn == "4B") steps.push_back("start");
    if (!on_log) continue;
    if (fn == "3C") steps.push_back("create");
    if (fn == "3D") steps.push_back("open");
    if (fn == "40") steps.push_back("write");
    if (fn == "3E") steps.push_back("close");
  }
  return steps;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

// Closing the log writes the record; the disk reset (0Dh) then writes out
// what DOS or a disk cache still holds, before the command starts, under
// the program's own critical-error handler. A run that starts nothing
// makes no reset.
struct ResetCase {
  const char* name;
  std::string log;  // before the run; empty: none
  const char* tail;
  bool launched;
};

class DiskReset : public testing::TestWithParam<ResetCase> {};

TEST_P(DiskReset, AfterTheRecordsCloseAndBeforeTheCommandOnlyWhenOneStarts) {
  const ResetCase& c = GetParam();
  Session session;
  if (!c.log.empty()) session.write("RUNLATCH.LOG", c.log);
  ASSERT_TRUE(
      session.run({"set COMSPEC=C:\\RECORD.COM", "CALLLOG C:\\RUNLATCH.LOG",
                   std::string("RUNLATCH ") + c.tail + " > OUT.TXT", "CALLLOG > CALLS.TXT"}));
  EXPECT_EQ(session.read("OUT.TXT"), "");
  KeptCalls kept = kept_calls(session);
  EXPECT_NE(kept.counts.find("dropped=0000"), std::string::npos) << kept.counts;
  EXPECT_EQ(session.exists("RECEIVED.BIN"), c.launched);
  auto start = std::find_if(kept.calls.begin(), kept.calls.end(),
                            [](const State& call) { return call.at("FN") == "4B"; });
  if (!c.launched) {
    EXPECT_EQ(start, kept.calls.end());
    for (const State& call : kept.calls) EXPECT_NE(call.at("FN"), "0D");
    EXPECT_EQ(session.read("RUNLATCH.LOG"), c.log);
    return;
  }
  ASSERT_NE(start, kept.calls.end());
  const std::string psp = start->at("PSP");
  std::vector<std::string> steps = program_steps(kept.calls, psp);
  const std::vector<std::string> last = {"write", "close", "reset", "start"};
  ASSERT_GE(steps.size(), last.size()) << joined(steps);
  EXPECT_TRUE(std::equal(last.begin(), last.end(), steps.end() - last.size())) << joined(steps);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "reset"), 1) << joined(steps);
  for (const State& call : kept.calls) {
    if (call.at("FN") == "0D") {
      EXPECT_TRUE(own_critical_error_handler(call)) << call.at("V24");
    }
  }
  EXPECT_EQ(session.read("RUNLATCH.LOG"), c.log + today + " X\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Dos, DiskReset,
    testing::Values(ResetCase{"NewLog", "", "00-00-0000 X", true},
                    ResetCase{"OldLog", old_log, "00-00-0000 X", true},
                    ResetCase{"AlreadyRun", old_log + today + " X\r\n", "00-00-0000 X", false},
                    ResetCase{"NotToday", old_log, "01-01-2000 X", false}),
    [](const testing::TestParamInfo<ResetCase>& info) { return std::string(info.param.name); });

// A critical error in the reset (a drive that is not ready for the writes
// it holds) is the program's handler's, which never returns into DOS; the
// reset answers nothing, so the launch goes on.
TEST(DiskReset, ACriticalErrorInItIsTheProgramsAndTheCommandStillRuns) {
  Session session;
  session.write("RUNLATCH.LOG", old_log);
  ASSERT_TRUE(session.run({state_interpreter, "STATE", "CRITERR FN=0D N=1 ERR=02",
                           "RUNLATCH 00-00-0000 X > OUT.TXT", "RESSTAT > RS.TXT", "STATE"}));
  EXPECT_EQ(session.read("OUT.TXT"), "");
  EXPECT_EQ(session.read("RUNLATCH.LOG"), old_log + today + " X\r\n");
  std::vector<std::string> counters = lines_of(session.read("RS.TXT"));
  ASSERT_FALSE(counters.empty());
  EXPECT_NE(counters[0].find("raised=0001 returned=0000 answer=FF ext=0001"), std::string::npos)
      << counters[0];
  std::vector<State> states = parse_states(session.read("STATE.TXT"));
  ASSERT_EQ(states.size(), 3u);  // the command ran
  EXPECT_EQ(vectors(states[1]), vectors(states[0]));
  EXPECT_EQ(vectors(states[2]), vectors(states[0]));
}

// Every write of the program's own after the command (the line break after
// a command that leaves the cursor on the last line, a report) finds the
// program's critical-error handler in place: a failing device never meets
// the system's, whose Abort would end the program with its other handlers
// still in the vectors.
struct WriteAfterCase {
  const char* name;
  std::vector<std::string> setup;  // before CALLLOG
  const char* call;                // behind RUNLATCH
  bool line_break;                 // whether the line break goes to standard output
};

class WritesAfterTheCommand : public testing::TestWithParam<WriteAfterCase> {};

TEST_P(WritesAfterTheCommand, FindTheProgramsOwnCriticalErrorHandler) {
  const WriteAfterCase& c = GetParam();
  Session session;
  std::vector<std::string> lines = {state_interpreter, "STATE FILL AT=0A00", "SEGMENT"};
  lines.insert(lines.end(), c.setup.begin(), c.setup.end());
  for (const std::string& line :
       {std::string("CALLLOG C:\\RUNLATCH.LOG"), std::string("RUNLATCH ") + c.call,
        std::string("CALLLOG > CALLS.TXT")}) {
    lines.push_back(line);
  }
  ASSERT_TRUE(session.run(lines, {'C', false, 10000}));
  KeptCalls kept = kept_calls(session);
  EXPECT_NE(kept.counts.find("dropped=0000"), std::string::npos) << kept.counts;
  auto start = std::find_if(kept.calls.begin(), kept.calls.end(),
                            [](const State& call) { return call.at("FN") == "4B"; });
  ASSERT_NE(start, kept.calls.end());
  const std::string psp = start->at("PSP");
  int writes = 0;
  int line_breaks = 0;
  for (auto call = start + 1; call != kept.calls.end(); ++call) {
    if (call->at("PSP") != psp) continue;  // the command's own
    const std::string& fn = call->at("FN");
    bool write = (fn == "40" && call->at("BX") == "0001") || fn == "02" || fn == "09" ||
                 (fn == "06" && call->at("DX").substr(2) != "FF");
    if (!write) continue;
    ++writes;
    if (fn == "40" && call->at("CX") == "0002") ++line_breaks;
    EXPECT_TRUE(own_critical_error_handler(*call))
        << "function " << fn << " AX=" << call->at("AX") << " with INT 24h at " << call->at("V24")
        << ", the program at " << psp;
  }
  EXPECT_GT(writes, 0);
  EXPECT_EQ(line_breaks, c.line_break ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Dos, WritesAfterTheCommand,
                         testing::Values(WriteAfterCase{"TheLineBreakRedirected",
                                                        {},
                                                        "00-00-0000 X LAST > OUT.TXT",
                                                        true},
                                         // The block cannot grow back: a report after the command.
                                         WriteAfterCase{"TheLineBreakAndAReportRedirected",
                                                        {"CRITERR FN=4A N=4 RET=08 TIMES=2"},
                                                        "00-00-0000 X LAST > OUT.TXT",
                                                        true},
                                         WriteAfterCase{"AReportOnTheConsole",
                                                        {"CRITERR FN=4A N=4 RET=08 TIMES=2"},
                                                        "00-00-0000 X LAST < NUL",
                                                        false}),
                         [](const testing::TestParamInfo<WriteAfterCase>& info) {
                           return std::string(info.param.name);
                         });

// The line break made a critical error, as a device that fails it raises
// one (standard output on COM1 with no port): the program's handler takes
// it and never returns into DOS (a system's handler would have answered),
// the write is lost as any failed write of standard output is, and the end
// is as usual, its vectors and break setting given back.
TEST(WritesAfterTheCommand, ACriticalErrorInTheLineBreakIsThePrograms) {
  Session session;
  ASSERT_TRUE(
      session.run({state_interpreter, "STATE BREAK=ON", "CRITERR HANDLE=1 FN=40 N=1 ERR=0C AH=B9",
                   "RUNLATCH 00-00-0000 X LAST > OUT.TXT", "RESSTAT > RS.TXT", "STATE"}));
  EXPECT_EQ(session.read("OUT.TXT"), "");
  EXPECT_EQ(session.read("RUNLATCH.LOG"), std::string(today) + " X LAST\r\n");
  std::vector<std::string> counters = lines_of(session.read("RS.TXT"));
  ASSERT_FALSE(counters.empty());
  EXPECT_NE(counters[0].find("raised=0001 returned=0000 answer=FF ext=0001"), std::string::npos)
      << counters[0];
  std::vector<State> states = parse_states(session.read("STATE.TXT"));
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(vectors(states[2]), vectors(states[0]));
  EXPECT_EQ(states[2].at("BRK"), "01");
}

TEST(AroundTheCommand, ChangedDisplayBitsBringBackTheModeAModeAloneStays) {
  Session session;
  ASSERT_TRUE(session.run({state_interpreter, "STATE", "RUNLATCH 00-00-0000 X MODE=1 EQU=30",
                           "STATE", "RUNLATCH 00-00-0000 Y MODE=1", "STATE"}));
  std::vector<State> states = parse_states(session.read("STATE.TXT"));
  ASSERT_EQ(states.size(), 5u);
  EXPECT_EQ(states[0].at("MODE"), "03");
  EXPECT_EQ(states[2].at("MODE"), "03");
  EXPECT_EQ(states[2].at("EQU"), states[0].at("EQU"));
  EXPECT_EQ(states[4].at("MODE"), "01");
  EXPECT_EQ(states[4].at("EQU"), states[0].at("EQU"));
}

// The usage screen in a graphics mode: the clear leaves the screen black,
// and the lines are drawn from the top. Below the lines' last pixel line
// nothing may be lit.
struct GraphicsCase {
  const char* mode;
  const char* size_and_split;  // width, height, first line below the text (hex)
};

class GraphicsMode : public testing::TestWithParam<GraphicsCase> {};

TEST_P(GraphicsMode, TheClearedScreenIsBlackBelowTheUsageLines) {
  const GraphicsCase& c = GetParam();
  Session session;
  ASSERT_TRUE(
      session.run({std::string("STATE MODE=") + c.mode, "RUNLATCH ?",
                   std::string("PIXELS ") + c.size_and_split + " > PX.TXT", "STATE MODE=3"}));
  std::vector<std::string> lines = lines_of(session.read("PX.TXT"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].substr(0, 11), "ABOVE=0000 ") << lines[0];  // the lines are there
  EXPECT_EQ(lines[0].substr(10), " BELOW=0000") << lines[0];
}

// 40 columns of 8-pixel cells: the twelve lines take 16 rows; 80 columns
// of 16-pixel cells: 12 rows.
INSTANTIATE_TEST_SUITE_P(Dos, GraphicsMode,
                         testing::Values(GraphicsCase{"13", "140 C8 A0"},
                                         GraphicsCase{"4", "140 C8 A0"},
                                         GraphicsCase{"12", "280 1E0 D0"}),
                         [](const testing::TestParamInfo<GraphicsCase>& info) {
                           return std::string("Mode") + info.param.mode;
                         });

// Memory. What the program keeps while a command runs: the code and data
// of what runs after the command, its stack, and its environment block.
// The figure is in bench/README.md.
constexpr unsigned footprint_limit = 12 * 1024;

// The command uses all the memory it gets, so that whatever of the program
// lay there and still ran after it would fail.
TEST(Memory, TheCommandGetsAllButTheProgramsFootprint) {
  Session session;
  ASSERT_TRUE(session.run({state_interpreter, "STATE", "RUNLATCH 00-00-0000 X WIPE", "STATE"},
                          {'C', false, 10000}));
  std::vector<State> states = parse_states(session.read("STATE.TXT"));
  ASSERT_EQ(states.size(), 3u);
  unsigned alone = hex(states[0].at("MEM"));
  unsigned through = hex(states[1].at("MEM"));
  EXPECT_EQ(hex(states[2].at("MEM")), alone);  // all given back
  ASSERT_LT(through, alone);
  unsigned footprint = (alone - through) * 16;
  std::printf(
      "footprint while the command runs: %u bytes (the command's block %Xh paragraphs "
      "alone, %Xh through the program)\n",
      footprint, alone, through);
  EXPECT_LE(footprint, footprint_limit);
}

TEST(Memory, ACommandThatNeedsNearlyAllMemoryStillStarts) {
  unsigned alone = 0;
  {
    Session session;
    ASSERT_TRUE(session.run({"STATE"}));
    alone = hex(parse_states(session.read("STATE.TXT")).at(0).at("MEM"));
  }
  Session session;
  // All that a program alone gets, less the footprint's limit and the
  // little more that DOSBox's loader wants: the prefix, the image, and
  // some 200h bytes.
  std::string program = session.read("NEEDMEM.EXE");
  unsigned image = static_cast<unsigned>(program.size() - 32 + 15) / 16;
  unsigned needed = alone - 0x10 - image - 0x20 - footprint_limit / 16;
  program[0x0A] = static_cast<char>(needed & 0xFF);
  program[0x0B] = static_cast<char>(needed >> 8);
  session.write("NEEDMEM.EXE", program);
  ASSERT_TRUE(
      session.run({"NEEDMEM", "set COMSPEC=C:\\NEEDMEM.EXE", "RUNLATCH 00-00-0000 X > OUT.TXT"}));
  EXPECT_EQ(session.read("NEEDMEM.TXT"), "RAN\r\nRAN\r\n");
  EXPECT_EQ(session.read("OUT.TXT"), "");
}

// Start-up.

TEST(StartUp, UnderDos1ItEndsThroughInt20hWithoutAWordAndTouchesNothing) {
  Session session;
  ASSERT_TRUE(session.run({state_interpreter, "STATE", "VER SET 1 0",
                           "RUNLATCH 00-00-0000 X > OUT.TXT", "VER SET 5 0", "STATE"}));
  EXPECT_EQ(session.read("OUT.TXT"), "");
  EXPECT_FALSE(session.exists("RUNLATCH.LOG"));
  std::vector<State> states = parse_states(session.read("STATE.TXT"));
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(vectors(states[1]), vectors(states[0]));
}

// Failures of the memory block's resizes (4Ah) and of the start (4Bh), made
// by the injector with a plain DOS error code. The program's resizes are,
// in order: the largest size asked (FFFFh) and taken at start, the shrink
// before the command and the growth after it.

struct MemoryCase {
  const char* name;
  const char* calls;
  const char* fatal;   // the fatal message, or null
  const char* report;  // else the report's message at the launch's step
  bool command_runs;
};

const MemoryCase memory_cases[] = {
    {"ChainDamagedAtStart", "FN=4A N=1 RET=07", "DOS memory-arena error", nullptr, false},
    {"OtherRefusalAtStart", "FN=4A N=1 RET=09", "Far heap corrupt", nullptr, false},
    {"OfferedSizeRefusedAtStart", "FN=4A N=2 RET=08", "DOS memory-arena error", nullptr, false},
    {"ChainDamagedLendingMemory", "FN=4A N=3 RET=07", "DOS memory-arena error", nullptr, false},
    {"OtherRefusalLendingMemory", "FN=4A N=3 RET=09", "Far heap corrupt", nullptr, false},
    {"ChainDamagedTakingItBack", "FN=4A N=4 RET=07", "DOS memory-arena error", nullptr, true},
    {"NoMemoryEvenForTheLargestSize", "FN=4A N=4 RET=08 TIMES=2", nullptr, "Out of memory", true},
    {"NoMemoryForTheInterpreter", "FN=4B N=1 RET=08", nullptr, "Out of memory", false},
};

class MemoryFailure : public testing::TestWithParam<MemoryCase> {};

TEST_P(MemoryFailure, EndsWithItsMessageAndPutsBackBreakAndVectors) {
  const MemoryCase& c = GetParam();
  Session session;
  ASSERT_TRUE(session.run({state_interpreter, "STATE BREAK=ON", "CRITERR " + std::string(c.calls),
                           "SEGMENT", "RUNLATCH 00-00-0000 X WIPE > OUT.TXT", "STATE"},
                          {'C', false, 10000}));
  if (c.fatal != nullptr) {
    EXPECT_EQ(session.read("OUT.TXT"), "\r\n" + std::string(c.fatal) + "\r\n");
  } else {
    EXPECT_EQ(session.read("OUT.TXT"), "\r\n" + report_line(c.report, session, "0401") + "\r\n");
  }
  std::vector<State> states = parse_states(session.read("STATE.TXT"));
  ASSERT_EQ(states.size(), c.command_runs ? 3u : 2u);
  const State& after = states.back();
  EXPECT_EQ(vectors(after), vectors(states[0]));
  EXPECT_EQ(after.at("BRK"), "01");
  // The cursor hidden around a command that ran shows again.
  EXPECT_EQ(after.at("SHP"), states[0].at("SHP"));
}

INSTANTIATE_TEST_SUITE_P(Dos, MemoryFailure, testing::ValuesIn(memory_cases),
                         [](const testing::TestParamInfo<MemoryCase>& info) {
                           return std::string(info.param.name);
                         });

// After a command that wrote over all the memory it got, a report on the
// console and the end's display step still run.
TEST(Memory, AfterTheCommandAReportOnTheConsoleStillShows) {
  Session session;
  ASSERT_TRUE(session.run({state_interpreter, "CRITERR FN=4A N=4 RET=08 TIMES=2", "SEGMENT",
                           "RUNLATCH 00-00-0000 X WIPE < NUL", "SCREEN"},
                          {'C', false, 10000}));
  Screen screen = parse_screen(session.read("SCREEN.BIN"));
  ASSERT_EQ(screen.rows.size(), 25u);
  EXPECT_GE(row_of(screen, report_line("Out of memory", session, "0401")), 0);
}

TEST(Memory, ACommandThatLeavesAResidentProgramAboveTheBlockIsNoFailure) {
  Session session;
  ASSERT_TRUE(session.run({state_interpreter, "RUNLATCH 00-00-0000 X STAY > OUT.TXT",
                           "RUNLATCH 00-00-0000 Y > OUT2.TXT"}));
  // The block cannot grow back past the resident program: the program
  // makes do with what it has and ends as usual; so does the next call.
  EXPECT_EQ(session.read("OUT.TXT"), "");
  EXPECT_EQ(session.read("OUT2.TXT"), "");
  EXPECT_EQ(parse_states(session.read("STATE.TXT")).size(), 2u);
  EXPECT_EQ(session.read("RUNLATCH.LOG"), std::string(today) + " X STAY\r\n" + today + " Y\r\n");
}

// Little memory free, as a resident program or a busy machine leaves it:
// LAUNCH.COM leaves that many paragraphs and starts the program.

unsigned header_word(const std::string& program, std::size_t at) {
  return static_cast<unsigned char>(program.at(at)) | static_cast<unsigned char>(program.at(at + 1))
                                                          << 8;
}

// What loading RUNLATCH.EXE takes, in paragraphs: the prefix, the image
// and the minimum its header asks for beyond it.
unsigned paragraphs_to_load(const Session& session) {
  std::string program = session.read("RUNLATCH.EXE");
  unsigned last = header_word(program, 2);
  unsigned bytes =
      (header_word(program, 4) - (last != 0 ? 1 : 0)) * 512 + last - header_word(program, 8) * 16;
  return 0x10 + (bytes + 15) / 16 + header_word(program, 0x0A);
}

// A report at the step, in whatever segment the program was loaded.
bool is_report(const std::string& output, const std::string& message, const std::string& step) {
  std::string start = "\r\n" + message + " in module RUNLATCH at address ";
  std::string end = ":" + step + "\r\n";
  return output.size() == start.size() + 4 + end.size() &&
         output.compare(0, start.size(), start) == 0 &&
         output.compare(output.size() - end.size(), end.size(), end) == 0;
}

TEST(LittleMemory, With47Or35KiBFreeItRunsAndLaunches) {
  for (const char* free : {"0BC0", "08C0"}) {
    Session session;
    ASSERT_TRUE(session.run({state_interpreter, std::string("LAUNCH ") + free +
                                                    " RUNLATCH.EXE 00-00-0000 X > OUT.TXT"}));
    EXPECT_EQ(session.read("LAUNCH.TXT"), "EXEC=0000\r\n") << free;
    EXPECT_EQ(session.read("OUT.TXT"), "") << free;
    EXPECT_EQ(session.read("RUNLATCH.LOG"), std::string(today) + " X\r\n") << free;
    EXPECT_EQ(parse_states(session.read("STATE.TXT")).size(), 1u) << free;
  }
}

// From a little less than loading takes upwards, in steps of 128 bytes:
// DOS refuses to load it; then start-up finds no room for the strings;
// then the log's opening no room for its line storage; then a line of the
// log longer than that storage; then the run.
// DOSBox's loader counts the last page of an MZ image whole, so that it
// wants up to 511 bytes more than the header asks for, which would leave
// the heap that much room. The session's copy has its last page filled
// out and its minimum lowered by as many paragraphs: DOS then loads the
// program exactly as a real DOS loads the original.
void fill_out_last_page(Session& session) {
  std::string program = session.read("RUNLATCH.EXE");
  unsigned before = paragraphs_to_load(session);
  program.resize((program.size() + 511) / 512 * 512, '\0');
  program[2] = program[3] = '\0';  // the last page full
  program[4] = static_cast<char>(program.size() / 512);
  program[5] = static_cast<char>(program.size() / 512 >> 8);
  session.write("RUNLATCH.EXE", program);
  unsigned minimum = header_word(program, 0x0A) - (paragraphs_to_load(session) - before);
  program[0x0A] = static_cast<char>(minimum & 0xFF);
  program[0x0B] = static_cast<char>(minimum >> 8);
  session.write("RUNLATCH.EXE", program);
}

TEST(LittleMemory, EachShortageEndsAtItsOwnStepInTheOrderOfTheirNeeds) {
  Session session;
  fill_out_last_page(session);
  session.write("RUNLATCH.LOG", std::string(3000, 'L') + "\r\n");
  const unsigned first = paragraphs_to_load(session) - 8;
  const unsigned steps = 48;
  std::vector<std::string> lines = {state_interpreter};
  for (unsigned k = 0; k < steps; ++k) {
    char line[80];
    std::snprintf(line, sizeof line, "LAUNCH %04X RUNLATCH.EXE 00-00-0000 K%u > O%u.TXT",
                  first + 8 * k, k, k);
    lines.push_back(line);
  }
  ASSERT_TRUE(session.run(lines));
  std::vector<std::string> results = lines_of(session.read("LAUNCH.TXT"));
  ASSERT_EQ(results.size(), steps);
  const std::string log = session.read("RUNLATCH.LOG");
  enum Outcome { refused, no_string_storage, no_line_storage, line_too_long, ran, other };
  std::vector<Outcome> outcomes;
  for (unsigned k = 0; k < steps; ++k) {
    std::string output = session.read("O" + std::to_string(k) + ".TXT");
    std::string record = std::string(today) + " K" + std::to_string(k) + "\r\n";
    bool recorded = log.find(record) != std::string::npos;
    Outcome outcome = other;
    if (results[k] == "EXEC=0008" && output.empty()) {
      outcome = refused;
    } else if (results[k] == "EXEC=0000" && !recorded) {
      if (is_report(output, "Out of memory", "0001")) outcome = no_string_storage;
      if (is_report(output, "Out of memory", "0201")) outcome = no_line_storage;
      if (is_report(output, "Out of string space", "0203")) outcome = line_too_long;
    } else if (results[k] == "EXEC=0000" && recorded && output.empty()) {
      outcome = ran;
    }
    outcomes.push_back(outcome);
    EXPECT_NE(outcome, other) << k << ": " << results[k] << " " << output;
  }
  std::string seen;
  for (Outcome outcome : outcomes) seen += "RSOLX?"[outcome];
  std::printf("from %Xh paragraphs free, by 8: %s\n", first, seen.c_str());
  for (unsigned k = 1; k < steps; ++k) EXPECT_LE(outcomes[k - 1], outcomes[k]) << k;
  for (Outcome outcome : {refused, no_string_storage, no_line_storage, line_too_long, ran}) {
    EXPECT_NE(std::find(outcomes.begin(), outcomes.end(), outcome), outcomes.end()) << outcome;
  }
  // Every run that got as far as its command started it.
  EXPECT_EQ(parse_states(session.read("STATE.TXT")).size(),
            static_cast<std::size_t>(std::count(outcomes.begin(), outcomes.end(), ran)));
}

// The environment, as LAUNCH.COM hands over ENV.BIN: entries, each ended
// by a NUL, and the NUL that ends them.
std::string environment_block(const std::vector<std::string>& entries) {
  std::string block;
  for (const std::string& entry : entries) block += entry + '\0';
  return block + '\0';
}

// With all memory, and with 52 KiB free, of which the program's own copy
// of the environment takes 16 KiB: then the entry is longer than the heap.
TEST(Environment, A16000ByteEntryBeforeComspecIsPassedOver) {
  for (const char* free : {"0000", "0D00"}) {
    Session session;
    session.write("ENV.BIN",
                  environment_block({"LONG=" + std::string(16000, 'A'), "COMSPEC=C:\\STATE.COM"}));
    ASSERT_TRUE(
        session.run({std::string("LAUNCH ") + free + " E RUNLATCH.EXE 00-00-0000 X > OUT.TXT"}));
    EXPECT_EQ(session.read("LAUNCH.TXT"), "EXEC=0000\r\n") << free;
    EXPECT_EQ(session.read("OUT.TXT"), "") << free;
    EXPECT_EQ(session.read("RUNLATCH.LOG"), std::string(today) + " X\r\n") << free;
    EXPECT_EQ(parse_states(session.read("STATE.TXT")).size(), 1u) << free;
  }
}

// A path longer than the stack's copy stays in the heap, which the block
// keeps for the launch: DOS refuses the path itself.
TEST(Environment, AnInterpreterPathTooLongForDosIsItsRefusal) {
  Session session;
  session.write("ENV.BIN", environment_block({"COMSPEC=C:\\" + std::string(200, 'A') + ".COM"}));
  ASSERT_TRUE(session.run(
      {state_interpreter, "STATE", "LAUNCH 0000 E RUNLATCH.EXE 00-00-0000 X > OUT.TXT", "STATE"}));
  EXPECT_EQ(session.read("LAUNCH.TXT"), "EXEC=0000\r\n");
  EXPECT_TRUE(is_report(session.read("OUT.TXT"), "Illegal function call", "0401"))
      << session.read("OUT.TXT");
  EXPECT_EQ(session.read("RUNLATCH.LOG"), std::string(today) + " X\r\n");
  std::vector<State> states = parse_states(session.read("STATE.TXT"));
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(vectors(states[1]), vectors(states[0]));
}

// The program's own copy of the environment is all that a long entry
// costs the command.
TEST(Environment, ALongEntryCostsTheCommandOnlyItsOwnBytes) {
  const std::string long_entry = "LONG=" + std::string(2000, 'A');
  unsigned footprints[2] = {};
  for (int with_long = 0; with_long < 2; ++with_long) {
    Session session;
    std::vector<std::string> entries = {"COMSPEC=C:\\STATE.COM"};
    if (with_long != 0) entries.insert(entries.begin(), long_entry);
    session.write("ENV.BIN", environment_block(entries));
    ASSERT_TRUE(
        session.run({"LAUNCH 0000 E STATE.COM", "LAUNCH 0000 E RUNLATCH.EXE 00-00-0000 X"}));
    std::vector<State> states = parse_states(session.read("STATE.TXT"));
    ASSERT_EQ(states.size(), 2u);
    footprints[with_long] = (hex(states[0].at("MEM")) - hex(states[1].at("MEM"))) * 16;
  }
  std::printf("footprint with a 2,000-byte entry: %u bytes, without: %u\n", footprints[1],
              footprints[0]);
  EXPECT_LE(footprints[1], footprints[0] + (long_entry.size() + 1 + 15) / 16 * 16);
}

// The test programs themselves: what a program's INT 24h handler gets from
// the injector, and when the key typer's keys arrive.

TEST(TestPrograms, TheInjectorRaisesTheCriticalErrorAsDosDoes) {
  Session session;
  ASSERT_TRUE(session.run({"CRITERR FILE=C:\\PROBE.DAT FN=40 N=1 TIMES=2 ERR=00",
                           "CRITPRB > FAIL.TXT", "CRITPRB J > JUMP.TXT", "RESSTAT > RS.TXT"}));
  // The stacked registers are the caller's, under the INT 24h frame and
  // over the INT 21h frame; AH a disk write in the data area with fail,
  // retry and ignore allowed, AL drive C:, DI the code, BP:SI a block
  // device's header; 59h tells the extended error meanwhile.
  const std::string frame_start = "INT24 AX=3F02 DI=0000 DEV=0000 AX=4000 BX=0005 CX=0004 DX=";
  const std::string frame_end =
      " SI=5151 DI=D1D1 BP=B0B0 DS=own ES=E5E5 RET=own EXT=0013 BX=0B07 CH=02";
  for (const char* name : {"FAIL.TXT", "JUMP.TXT"}) {
    std::vector<std::string> lines = lines_of(session.read(name));
    ASSERT_EQ(lines.size(), 8u) << name;
    EXPECT_EQ(lines[0], "3C CF=0 AX=0005");
    EXPECT_EQ(lines[2].substr(0, frame_start.size()), frame_start) << name;
    EXPECT_EQ(lines[2].substr(lines[2].size() - frame_end.size()), frame_end) << name;
    // The file is still there to be sought, closed, opened and read, but
    // the write did not happen.
    EXPECT_EQ(lines[3], "42 CF=0 AX=0000");
    EXPECT_EQ(lines[7], "3E CF=0 AX=3E00");
  }
  // Answered "fail", DOS ends the call with error 53h; abandoned, it never
  // comes back at all.
  EXPECT_EQ(lines_of(session.read("FAIL.TXT"))[1], "40 CF=1 AX=0053");
  EXPECT_EQ(lines_of(session.read("JUMP.TXT"))[1], "40 CF=1 AX=FFFF");
  EXPECT_EQ(lines_of(session.read("RS.TXT"))[0],
            "CRITERR seen=0002 raised=0002 returned=0001 answer=03 ext=0002");
}

TEST(TestPrograms, TheKeyTyperTypesAtOnceAndAfterItsTicks) {
  Session session;
  ASSERT_TRUE(session.run({"KEYTYPE 1E61 6:1F73", "KEYPRB 2 > KEYS.TXT"}));
  std::vector<std::string> lines = lines_of(session.read("KEYS.TXT"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "KEY 1E61 AT 0000");
  ASSERT_EQ(lines[1].substr(0, 12), "KEY 1F73 AT ");
  unsigned at = hex(lines[1].substr(12));
  EXPECT_GE(at, 1u);
  EXPECT_LE(at, 6u);
}

}  // namespace
}  // namespace runlatch_dos_test
