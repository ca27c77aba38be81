// RUNLATCH.EXE under DOSBox: the program's own bytes on DOS, read back from
// the mounted folder after each session.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "dos_session.h"
#include "usage_screen.h"

namespace runlatch_dos_test {
namespace {

using Lines = std::vector<std::string>;

// With COMSPEC pointing at RECORD.COM, a launch leaves its traces in RECEIVED.BIN instead of
// running the command. The line must come before the RUNLATCH call in the batch.
const std::string record_interpreter = "set COMSPEC=C:\\RECORD.COM";

// The line RUNLATCH.LOG should hold for a command run today: X gives "03-04-2026 X" and CR LF. The
// command must be passed in capitals, as it is stored.
std::string record(const std::string& command) {
  return std::string(today) + " " + command + "\r\n";
}

// The counted tail the interpreter gets for a command.
std::string interpreter_tail(const std::string& command) {
  // The count takes in "/C " and the command but not the CR: for ABC it is 3 + 3 = 6, while the
  // string itself is 8 bytes long.
  return std::string(1, static_cast<char>(3 + command.size())) + "/C " + command + "\r";
}

// The expected text of a run-time error. The segment is printed as four capital hexadecimal
// digits, so 0x1A2 becomes 01A2; the 16-bit type guarantees that they fit in the buffer with its
// closing NUL.
std::string report(const std::string& message, std::uint16_t segment, const std::string& step) {
  char digits[5];
  std::snprintf(digits, sizeof digits, "%04X", segment);
  return "\r\n" + message + " in module RUNLATCH at address " + digits + ":" + step + "\r\n";
}

// Batch lines after a call of RUNLATCH: LEVEL.TXT says whether its exit
// code was 0.
Lines with_exit_code(Lines lines) {
  // "if errorlevel 1" holds for 1 and everything above, so only 0 falls through to the first echo.
  // The call under test must be the last of the given lines, because a later program would replace
  // its exit code. No blank stands before ">", as echo would write it to the file.
  for (const char* line : {"if errorlevel 1 goto nonzero", "echo zero> LEVEL.TXT", "goto done",
                           ":nonzero", "echo nonzero> LEVEL.TXT", ":done"}) {
    lines.push_back(line);
  }
  return lines;
}

// SEGMENT.BIN holds a segment, low byte first, that the tests take as the one RUNLATCH is loaded
// at. That works because SEGMENT runs from the same batch just before it. Callers add 0x10
// paragraphs, the 256 bytes of the program segment prefix, to get the address in a report. A
// missing or short file throws.
std::uint16_t program_segment(const Session& session) {
  std::string bytes = session.read("SEGMENT.BIN");
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(0)) |
                                    static_cast<unsigned char>(bytes.at(1)) << 8);
}

// Only the text check starts at from_row; the attributes must be 07 over the whole screen, so text
// left above that row must have the normal colour too. The caller has to make sure of 25 rows
// first.
bool blank_screen(const Screen& screen, int from_row) {
  for (int row = from_row; row < 25; ++row) {
    if (screen.rows[row] != std::string(80, ' ')) return false;
  }
  return screen.attributes == std::string(80 * 25, '\x07');
}

// The usage screen.

TEST(UsageScreen, RedirectedIsItsBytesAndTheDisplayIsStillCleared) {
  Session session;
  // SCREEN runs right after RUNLATCH in the same batch, so it sees the display as RUNLATCH left
  // it. With echo off, the batch lines themselves print nothing in between.
  ASSERT_TRUE(session.run({"RUNLATCH ? > OUT.TXT", "SCREEN"}));
  std::string out = session.read("OUT.TXT");
  EXPECT_EQ(out.size(), 338u);
  EXPECT_EQ(out, runlatch_test::usage_screen());
  Screen screen = parse_screen(session.read("SCREEN.BIN"));
  ASSERT_EQ(screen.rows.size(), 25u);
  EXPECT_TRUE(blank_screen(screen, 0));
  EXPECT_EQ(screen.cursor_row, 0);
  EXPECT_EQ(screen.cursor_column, 0);
  // Asking for the usage screen must not count as a run.
  EXPECT_FALSE(session.exists("RUNLATCH.LOG"));
}

TEST(UsageScreen, OnTheConsoleTheTwelveLinesFromTheTopLeftCorner) {
  Session session;
  // Leading blanks before the "?" and anything after it.
  ASSERT_TRUE(session.run({"dir", "RUNLATCH    ?whatever", "SCREEN"}));
  Screen screen = parse_screen(session.read("SCREEN.BIN"));
  ASSERT_EQ(screen.rows.size(), 25u);
  std::string expected = runlatch_test::usage_screen();
  // Takes one line at a time off the front of the expected text and pads it to 80 columns. Remains
  // of the dir listing behind a short line would therefore show up as a difference.
  for (int row = 0; row < 12; ++row) {
    std::size_t end = expected.find("\r\n");
    std::string line = expected.substr(0, end);
    expected.erase(0, end + 2);
    EXPECT_EQ(screen.rows[row], line + std::string(80 - line.size(), ' ')) << "row " << row + 1;
  }
  EXPECT_TRUE(blank_screen(screen, 12));
  // The twelfth line also ends in CR LF, which puts the cursor at the start of row 12, counted
  // from 0.
  EXPECT_EQ(screen.cursor_row, 12);
  EXPECT_EQ(screen.cursor_column, 0);
}

TEST(UsageScreen, TheNullDeviceIsNoConsole) {
  Session session;
  // A character device without the console bits: the lines go to it
  // through DOS and the display is only cleared.
  ASSERT_TRUE(session.run({"dir", "RUNLATCH ? > NUL", "SCREEN"}));
  Screen screen = parse_screen(session.read("SCREEN.BIN"));
  ASSERT_EQ(screen.rows.size(), 25u);
  // Text written straight to the display would show in the first twelve rows here, while the dir
  // listing would remain if nothing had been cleared.
  EXPECT_TRUE(blank_screen(screen, 0));
  EXPECT_EQ(screen.cursor_row, 0);
}

// The command tail's columns, the date gate and the capitals.

struct TailCase {
  // Becomes part of the test's name, so it may hold only letters and digits.
  const char* name;
  // Brings its own leading blank, because the columns are counted from what follows the program's
  // name.
  std::string line;     // typed behind RUNLATCH
  std::string command;  // launched and recorded; empty: nothing happens
};

class CommandTail : public testing::TestWithParam<TailCase> {};

TEST_P(CommandTail, LaunchesAndRecordsOnlyWhatTheColumnsSay) {
  const TailCase& c = GetParam();
  Session session;
  // The ">" is joined to the line without a blank, so that the redirection adds nothing to the
  // tail being tested.
  ASSERT_TRUE(session.run({record_interpreter, "RUNLATCH" + c.line + "> OUT.TXT"}));
  // Neither a launch nor a tail that is passed over prints anything, so an error report would fail
  // the case here.
  EXPECT_EQ(session.read("OUT.TXT"), "");
  if (c.command.empty()) {
    EXPECT_FALSE(session.exists("RUNLATCH.LOG"));
    EXPECT_FALSE(session.exists("RECEIVED.BIN"));
    return;
  }
  EXPECT_EQ(session.read("RUNLATCH.LOG"), record(c.command));
  std::vector<Received> received = parse_received(session.read("RECEIVED.BIN"));
  // Exactly one record: the interpreter was started once and not again.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].tail, interpreter_tail(c.command));
}

// After leading blanks, ten columns hold the date, the eleventh may be anything and the command
// starts at the twelfth. So of the two blanks before "a" in InnerBlanksKept, the first is the
// eleventh column and the second belongs to the command. Today's date and 00-00-0000 pass the
// gate; any other text in those columns ends the call silently. A tab is not skipped as a blank
// is, which is why the "?" behind one shows no usage screen.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandTail,
    testing::Values(TailCase{"NoTail", "", ""}, TailCase{"DateAlone", " 00-00-0000", ""},
                    TailCase{"AnotherDay", " 03-05-2026 X", ""},
                    TailCase{"DateWithoutLeadingZeros", " 3-4-2026 DIR", ""},
                    TailCase{"TabBeforeQuestionMark", " \t? 00-00-0000 X", ""},
                    // Other hosts' help words are tails like any other here.
                    TailCase{"LinuxHelpWord", " --help", ""},
                    TailCase{"WindowsHelpSwitch", " /?", ""},
                    TailCase{"VersionWord", " --version", ""},
                    TailCase{"TodayGiven", std::string(" ") + today + " x", "X"},
                    TailCase{"DailyMarker", " 00-00-0000 echo Hello", "ECHO HELLO"},
                    TailCase{"LeadingBlanks", "     00-00-0000 dir /w", "DIR /W"},
                    TailCase{"AnyByteInColumnEleven", " 00-00-0000Xdir", "DIR"},
                    TailCase{"InnerBlanksKept", " 00-00-0000  a  b", " A  B"},
                    TailCase{"OnlyAToZBecomeCapitals", " 00-00-0000 caf\x82-\x87{z}",
                             "CAF\x82-\x87{Z}"}),
    [](const testing::TestParamInfo<TailCase>& info) { return info.param.name; });

// The run log's line rules, on logs written here, with the command X.

struct LogCase {
  const char* name;
  std::string log;    // before the call
  // False means that today's record of X was found in the log, so the command counts as already
  // run.
  bool launched;      // whether X runs
  std::string after;  // the log after the call
};

class RunLog : public testing::TestWithParam<LogCase> {};

TEST_P(RunLog, ScanAndAppendFollowTheTextRules) {
  const LogCase& c = GetParam();
  Session session;
  // Written byte for byte from the host, so a log can hold line ends and control bytes that
  // RUNLATCH itself would not produce.
  session.write("RUNLATCH.LOG", c.log);
  ASSERT_TRUE(session.run({record_interpreter, "RUNLATCH 00-00-0000 X > OUT.TXT"}));
  EXPECT_EQ(session.read("OUT.TXT"), "");
  // Launching and appending go together: a case that launches has a longer or changed log, and one
  // that does not must leave every byte as it was.
  EXPECT_EQ(session.exists("RECEIVED.BIN"), c.launched);
  EXPECT_EQ(session.read("RUNLATCH.LOG"), c.after);
}

const std::string d = today;
// Puts 200 more bytes behind the Ctrl-Z, so that it lies too far from the end of the log to be
// overwritten. The record is then appended after the filler.
const std::string filler(200, '.');
// The literal is split because "\04" would be read as a single octal escape. The length is given
// because the constructor would otherwise stop at the first NUL: 5 + 7 + 4 = 16 bytes.
const std::string nul_log(
    "03-0\0"
    "4-2026\0 X\r\n",
    16);

// A CR ends a line and a line feed alone does not, so in "OTHER", LF, record the date is not at
// the start of a line and X runs again. A stored line matches when it begins with today's date,
// any one byte and the command, capitals compared exactly; X therefore matches a stored "X /W".
// Appending adds no line end of its own, so a last line without one runs into the new record.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunLog,
    testing::Values(
        LogCase{"Empty", "", true, d + " X\r\n"},
        LogCase{"Found", "01-01-2026 X\r\n" + d + " X\r\n", false,
                "01-01-2026 X\r\n" + d + " X\r\n"},
        LogCase{"OtherDayOnly", "01-01-2026 X\r\n", true, "01-01-2026 X\r\n" + d + " X\r\n"},
        LogCase{"CrCrLfThenRecord", "OTHER\r\r\n" + d + " X\r\n", false,
                "OTHER\r\r\n" + d + " X\r\n"},
        LogCase{"LineFeedsAloneAreOneLine", "OTHER\n" + d + " X\n", true,
                "OTHER\n" + d + " X\n" + d + " X\r\n"},
        LogCase{"LineFeedsAloneRecordFirst", d + " X\nOTHER\n", false, d + " X\nOTHER\n"},
        LogCase{"NulBytesDropped", nul_log, false, nul_log},
        LogCase{"CrThenOtherByteStartsALine", "OTHER\r" + d + " X", false, "OTHER\r" + d + " X"},
        LogCase{"CtrlZLast", "OTHER\r\n\x1A", true, "OTHER\r\n" + d + " X\r\n"},
        // The record behind the Ctrl-Z is not seen; the new one is written
        // over the Ctrl-Z and all but the last byte of the old one.
        LogCase{"CtrlZInWindowWithBytesAfter", "OTHER\r\n\x1A" + d + " X\r\nTAIL", true,
                "OTHER\r\n" + d + " X\r\n\nTAIL"},
        LogCase{"CtrlZBeforeTheWindow", "OTHER\r\n\x1A" + d + " X\r\n" + filler, true,
                "OTHER\r\n\x1A" + d + " X\r\n" + filler + d + " X\r\n"},
        LogCase{"LastLineWithoutLineEnd", "OTHER\r\n" + d + " X", false, "OTHER\r\n" + d + " X"},
        LogCase{"LastLineWithoutLineEndAppended", "OTHER\r\n" + d + " Y", true,
                "OTHER\r\n" + d + " Y" + d + " X\r\n"},
        LogCase{"LongerStoredCommandMatches", d + " X /W\r\n", false, d + " X /W\r\n"},
        LogCase{"LowerCaseNeverMatches", d + " x\r\n", true, d + " x\r\n" + d + " X\r\n"},
        LogCase{"AnyByteInColumnEleven", d + "\x01X\r\n", false, d + "\x01X\r\n"},
        LogCase{"DateAloneNeverMatches", d + "\r\n", true, d + "\r\n" + d + " X\r\n"}),
    [](const testing::TestParamInfo<LogCase>& info) { return info.param.name; });

// The match works in one direction only. A stored DIR does not cover DIR /W, although a stored DIR
// /W would cover DIR.
TEST(RunLog, ShorterStoredCommandDoesNotMatch) {
  Session session;
  session.write("RUNLATCH.LOG", d + " DIR\r\n");
  ASSERT_TRUE(session.run({record_interpreter, "RUNLATCH 00-00-0000 DIR /W"}));
  EXPECT_EQ(parse_received(session.read("RECEIVED.BIN")).size(), 1u);
  EXPECT_EQ(session.read("RUNLATCH.LOG"), d + " DIR\r\n" + d + " DIR /W\r\n");
}

// The fourth and fifth calls repeat the first and the last command. Both must be found, which
// leaves three lines in the log and three launches.
TEST(RunLog, ThreeRecordsBackToBackAndASecondCallFindsEach) {
  Session session;
  ASSERT_TRUE(session.run({record_interpreter, "RUNLATCH 00-00-0000 ONE", "RUNLATCH 00-00-0000 TWO",
                           "RUNLATCH 00-00-0000 THREE", "RUNLATCH 00-00-0000 ONE",
                           "RUNLATCH 00-00-0000 THREE"}));
  EXPECT_EQ(session.read("RUNLATCH.LOG"), record("ONE") + record("TWO") + record("THREE"));
  EXPECT_EQ(parse_received(session.read("RECEIVED.BIN")).size(), 3u);
}

TEST(RunLog, TheLongestCommandIsRecordedAndReadBackWhole) {
  // A tail of 125 characters behind the blank that follows the program's
  // name: the most that DOSBox hands over.
  const std::string command = "ECHO " + std::string(109, 'L');
  // The date and the blank behind it take 11 characters, "ECHO " 5 and the letters 109: 125
  // together. The command alone has 114, so the interpreter's count byte is 117.
  Session session;
  ASSERT_TRUE(session.run(
      {record_interpreter, "RUNLATCH 00-00-0000 " + command, "RUNLATCH 00-00-0000 " + command}));
  EXPECT_EQ(session.read("RUNLATCH.LOG"), record(command));
  std::vector<Received> received = parse_received(session.read("RECEIVED.BIN"));
  // The second, identical call must find the whole line again, so one launch is left from two
  // calls.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].tail, interpreter_tail(command));
}

TEST(RunLog, ALongLineBeforeTheRecordIsReadThrough) {
  // The record starts at offset 10002, after a line far longer than any command. Losing track of
  // the line start on the way would launch X again.
  const std::string log = std::string(10000, 'W') + "\r\n" + record("X");
  Session session;
  session.write("RUNLATCH.LOG", log);
  ASSERT_TRUE(session.run({record_interpreter, "RUNLATCH 00-00-0000 X > OUT.TXT"}));
  EXPECT_EQ(session.read("OUT.TXT"), "");
  EXPECT_FALSE(session.exists("RECEIVED.BIN"));
  EXPECT_EQ(session.read("RUNLATCH.LOG"), log);
}

// The launch.

TEST(Launch, TheInterpreterGetsTheTailTheFileControlBlocksAndTheEnvironment) {
  Session session;
  ASSERT_TRUE(session.run({record_interpreter, "set TESTVAR=Some Value",
                           "RUNLATCH 00-00-0000 abc a.txt c:second.dat third"}));
  std::vector<Received> received = parse_received(session.read("RECEIVED.BIN"));
  ASSERT_EQ(received.size(), 1u);
  // 0x1F is 31: 3 for "/C " and 28 for the command in capitals.
  EXPECT_EQ(received[0].tail, "\x1F/C ABC A.TXT C:SECOND.DAT THIRD\r");
  // A drive byte, eight characters of name, three of extension and four zero bytes make 16. Drive
  // 0 means that the parameter named none. The length is passed because the text starts with a
  // NUL.
  EXPECT_EQ(received[0].first_block, std::string("\0A       TXT\0\0\0\0", 16));
  // Drive 3 is C, taken from the "c:" typed before the name. The third parameter appears in
  // neither block.
  EXPECT_EQ(received[0].second_block, std::string("\3SECOND  DAT\0\0\0\0", 16));
  const std::vector<std::string>& environment = received[0].environment;
  // Looked up rather than compared as a whole, since DOS puts entries of its own into the
  // environment.
  EXPECT_NE(std::find(environment.begin(), environment.end(), "COMSPEC=C:\\RECORD.COM"),
            environment.end());
  EXPECT_NE(std::find(environment.begin(), environment.end(), "TESTVAR=Some Value"),
            environment.end());
}

TEST(Launch, TheExactTailOfAShortCommand) {
  Session session;
  ASSERT_TRUE(session.run({record_interpreter, "RUNLATCH 00-00-0000 ABC"}));
  std::vector<Received> received = parse_received(session.read("RECEIVED.BIN"));
  ASSERT_EQ(received.size(), 1u);
  // Spelled out in bytes instead of built by interpreter_tail, so that an error in that helper
  // cannot hide one in the program.
  EXPECT_EQ(received[0].tail, "\x06\x2F\x43\x20\x41\x42\x43\x0D");
}

TEST(Launch, WithoutComspecTheCommandComOfTheCurrentDriveRuns) {
  Session session;
  // A copy of RECORD.COM under the fallback's name, so that RECEIVED.BIN proves which file was
  // started.
  session.write("COMMAND.COM", session.read("RECORD.COM"));
  ASSERT_TRUE(session.run({"set COMSPEC=", "RUNLATCH 00-00-0000 X > OUT.TXT"}));
  EXPECT_EQ(session.read("OUT.TXT"), "");
  std::vector<Received> received = parse_received(session.read("RECEIVED.BIN"));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].tail, interpreter_tail("X"));
  // Makes sure that COMSPEC was really gone and the fallback was what ran. With position 0, rfind
  // compares only the start of the entry.
  for (const std::string& entry : received[0].environment) {
    EXPECT_NE(entry.rfind("COMSPEC=", 0), 0u) << entry;
  }
}

TEST(Launch, AMissingInterpreterIsError5WithTheRecordKeptAndNoSecondTry) {
  Session session;
  ASSERT_TRUE(session.run({"set COMSPEC=C:\\NOWHERE.COM", "SEGMENT",
                           "RUNLATCH 00-00-0000 X > OUT.TXT", "RUNLATCH 00-00-0000 X > OUT2.TXT"}));
  EXPECT_EQ(session.read("OUT.TXT"),
            report("Illegal function call", program_segment(session) + 0x10, "0401"));
  // The first call wrote its record before the launch failed, so the second finds it and ends
  // silently.
  EXPECT_EQ(session.read("OUT2.TXT"), "");
  EXPECT_EQ(session.read("RUNLATCH.LOG"), record("X"));
}

// A command whose record would not read back as the same line is refused
// before the log is touched. RUNWITH hands the bytes over as they are.
struct RefusedCommandCase {
  const char* name;
  const char* tail;  // RUNWITH's, "~hh" a byte
};

class RefusedCommand : public testing::TestWithParam<RefusedCommandCase> {};

TEST_P(RefusedCommand, IsError5AtTheLaunchNeitherRecordedNorRun) {
  Session session;
  ASSERT_TRUE(session.run(
      {record_interpreter, std::string("RUNWITH 0 ") + GetParam().tail + " > OUT.TXT"}));
  // Started by RUNWITH, the program lies above it: its segment is its own.
  std::string out = session.read("OUT.TXT");
  const std::string start = "\r\nIllegal function call in module RUNLATCH at address ";
  // The segment's four digits, ":0401" and CR LF make 11 characters. Checking the size first also
  // keeps the substr calls below from throwing on a short output.
  ASSERT_EQ(out.size(), start.size() + 11) << out;
  EXPECT_EQ(out.substr(0, start.size()), start);
  EXPECT_EQ(out.substr(start.size() + 4), ":0401\r\n");
  // The log must not even be created, which shows that the refusal comes before it is opened.
  EXPECT_FALSE(session.exists("RUNLATCH.LOG"));
  EXPECT_FALSE(session.exists("RECEIVED.BIN"));
}

// Two digits follow each "~", so "~1AB" is a Ctrl-Z and the letter B. "~0A" is a line feed as the
// command's last byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedCommand,
    testing::Values(RefusedCommandCase{"CtrlZInTheCommand", "00-00-0000 ECHO A~1AB"},
                    RefusedCommandCase{"LineFeedAtItsEnd", "00-00-0000 ECHO A~0A"}),
    [](const testing::TestParamInfo<RefusedCommandCase>& info) { return info.param.name; });

TEST(Launch, TheExitCodeIsZeroWhateverTheCommandsIs) {
  Session session;
  // RECORD ends with 7 when run alone, which FIRST.TXT proves. Without that proof, a zero from
  // RUNLATCH would say nothing about whether it passes the command's code on.
  ASSERT_TRUE(session.run(with_exit_code({record_interpreter,
                                          // The stand-in on its own ends with 7 ...
                                          "RECORD", "if errorlevel 7 goto seven", "goto first",
                                          ":seven", "echo seven> FIRST.TXT", ":first",
                                          // ... and RUNLATCH with 0 after running it.
                                          "RUNLATCH 00-00-0000 X"})));
  EXPECT_EQ(session.read("FIRST.TXT"), "seven\r\n");
  EXPECT_EQ(session.read("LEVEL.TXT"), "zero\r\n");
  // One record comes from RECORD run directly, the other from the launch.
  EXPECT_EQ(parse_received(session.read("RECEIVED.BIN")).size(), 2u);
}

TEST(Launch, TheCommandGetsTheMemoryAndTheBreakSettingAndTheEndPutsItBack) {
  Session session;
  ASSERT_TRUE(session.run({record_interpreter, "RUNLATCH 00-00-0000 X", "RECORD", "BREAKON",
                           "RUNLATCH 00-00-0000 Y", "RECORD"}));
  // The records lie in the order of the runs: X's launch, RECORD alone, Y's launch, RECORD alone.
  // BREAKON stands between the second and the third.
  std::vector<Received> received = parse_received(session.read("RECEIVED.BIN"));
  ASSERT_EQ(received.size(), 4u);
  // Break checking as the user had it, off and then on, for the command
  // and after the end.
  EXPECT_FALSE(received[0].break_checking);
  EXPECT_FALSE(received[1].break_checking);
  EXPECT_TRUE(received[2].break_checking);
  EXPECT_TRUE(received[3].break_checking);
  // The command gets all but the program's one segment (and what little
  // DOS keeps around it) of what a program started alone gets.
  EXPECT_GT(received[0].paragraphs + 0x1200, received[1].paragraphs);
  // Together the two checks put the difference between 1 and 0x11FF paragraphs, just under 72 KB.
  // RUNLATCH must stay in memory while the command runs, but may keep little more than its 64 KB.
  EXPECT_LT(received[0].paragraphs, received[1].paragraphs);
}

// Run-time error reports, redirected.

TEST(Reports, ARunLogThatIsAFolderIsError75) {
  Session session;
  // A folder under the log's name cannot be opened as a file, whatever rights the user has.
  session.make_folder("RUNLATCH.LOG");
  ASSERT_TRUE(session.run(
      with_exit_code({record_interpreter, "SEGMENT", "RUNLATCH 00-00-0000 X > OUT.TXT"})));
  EXPECT_EQ(session.read("OUT.TXT"),
            report("Path/File access error", program_segment(session) + 0x10, "0101"));
  // A run-time error does not show in the exit code either.
  EXPECT_EQ(session.read("LEVEL.TXT"), "zero\r\n");
  EXPECT_FALSE(session.exists("RECEIVED.BIN"));
}

TEST(Reports, AReadOnlyRunLogIsError75AndStaysAsItWas) {
  Session session;
  // The log already holds today's X, which would normally end the call without a word. The error
  // must come all the same.
  session.write("RUNLATCH.LOG", record("X"), 0444);
  SessionOptions options;
  // Root is not held back by file modes, so the 0444 counts only once the session has given up its
  // rights.
  options.unprivileged = true;
  ASSERT_TRUE(
      session.run({record_interpreter, "SEGMENT", "RUNLATCH 00-00-0000 X > OUT.TXT"}, options));
  EXPECT_EQ(session.read("OUT.TXT"),
            report("Path/File access error", program_segment(session) + 0x10, "0101"));
  EXPECT_EQ(session.read("RUNLATCH.LOG"), record("X"));
  EXPECT_FALSE(session.exists("RECEIVED.BIN"));
}

TEST(Reports, NoDriveCIsError76) {
  Session session;
  SessionOptions options;
  // The folder is mounted as D and no C exists, so COMSPEC has to name D as well. The error comes
  // from the log, which is sought on C whatever the current drive is.
  options.drive = 'D';
  ASSERT_TRUE(session.run(
      {"set COMSPEC=D:\\RECORD.COM", "SEGMENT", "RUNLATCH 00-00-0000 X > OUT.TXT"}, options));
  EXPECT_EQ(session.read("OUT.TXT"),
            report("Path not found", program_segment(session) + 0x10, "0101"));
  EXPECT_FALSE(session.exists("RECEIVED.BIN"));
}

// A log that cannot be created: DOS 3.0 and later tell why (here, not a
// full folder: 75); before 3.0 every refused creation counts as a full
// folder (67).
struct CreationCase {
  const char* name;
  // The words put behind "VER SET", major and minor number apart: "2 10" for 2.10.
  const char* version;
  std::string report;
  // What the report prints behind the colon of the address.
  std::string step;
};

class RefusedCreation : public testing::TestWithParam<CreationCase> {};

TEST_P(RefusedCreation, IsTheErrorTheVersionGives) {
  const CreationCase& c = GetParam();
  Session session;
  // Only the files that the batch writes to can be written.
  session.write("OUT.TXT", "", 0666);
  // Created beforehand because SEGMENT cannot add a file to the closed folder; mode 0666 lets the
  // ordinary user write into it.
  session.write("SEGMENT.BIN", "", 0666);
  // This comes after the two writes, since a folder without write permission takes no new files
  // from an ordinary user.
  session.set_folder_mode(0555);
  SessionOptions options;
  options.unprivileged = true;
  ASSERT_TRUE(session.run({record_interpreter, std::string("VER SET ") + c.version, "SEGMENT",
                           "RUNLATCH 00-00-0000 X > OUT.TXT"},
                          options));
  EXPECT_EQ(session.read("OUT.TXT"), report(c.report, program_segment(session) + 0x10, c.step));
  EXPECT_FALSE(session.exists("RUNLATCH.LOG"));
  EXPECT_FALSE(session.exists("RECEIVED.BIN"));
}

// Both cases meet the same refusal at the same step; only the version that DOS reports differs, so
// the change of message can come from nothing else.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedCreation,
    testing::Values(CreationCase{"Dos5", "5 0", "Path/File access error", "0101"},
                    CreationCase{"Dos210", "2 10", "Too many files", "0101"}),
    [](const testing::TestParamInfo<CreationCase>& info) { return info.param.name; });

// Under this version a log that cannot be created gives "Too many files", so a folder already
// there must be told apart from it.
TEST(Reports, UnderDos210ARunLogThatIsAFolderIsStillError75) {
  Session session;
  session.make_folder("RUNLATCH.LOG");
  ASSERT_TRUE(session.run(
      {record_interpreter, "VER SET 2 10", "SEGMENT", "RUNLATCH 00-00-0000 X > OUT.TXT"}));
  EXPECT_EQ(session.read("OUT.TXT"),
            report("Path/File access error", program_segment(session) + 0x10, "0101"));
}

// The DOS version.

TEST(Version, UnderDos2TheFatalMessageAndNothingElse) {
  Session session;
  ASSERT_TRUE(session.run(
      with_exit_code({record_interpreter, "VER SET 2 0", "RUNLATCH 00-00-0000 X > OUT.TXT"})));
  // Unlike the run-time reports, this message carries no module and no address.
  EXPECT_EQ(session.read("OUT.TXT"), "\r\nRequires DOS 2.10 or later\r\n");
  // Even the refusal to run ends with exit code 0, so a batch cannot tell it from a success.
  EXPECT_EQ(session.read("LEVEL.TXT"), "zero\r\n");
  EXPECT_FALSE(session.exists("RUNLATCH.LOG"));
  EXPECT_FALSE(session.exists("RECEIVED.BIN"));
}

// The lowest version accepted, just above the 2.0 refused before: the launch and the record must
// work as they do elsewhere.
TEST(Version, UnderDos210ItRuns) {
  Session session;
  ASSERT_TRUE(session.run({record_interpreter, "VER SET 2 10", "RUNLATCH 00-00-0000 X > OUT.TXT"}));
  EXPECT_EQ(session.read("OUT.TXT"), "");
  EXPECT_EQ(session.read("RUNLATCH.LOG"), record("X"));
  EXPECT_EQ(parse_received(session.read("RECEIVED.BIN")).size(), 1u);
}

}  // namespace
}  // namespace runlatch_dos_test
