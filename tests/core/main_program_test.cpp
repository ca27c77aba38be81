// The main sequence over the fake machine: its five ends, the columns of the
// command tail and the order of its steps.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "fake_platform.h"
#include "usage_screen.h"

namespace runlatch {
namespace {

using namespace std::string_literals;

// Builds the date as the run log writes it, month first with leading zeros, whatever the order of
// the fields in CalendarDate: {2026, 1, 2} gives "01-02-2026". Records are compared byte for byte,
// so the padding counts.
std::string today_of(CalendarDate date) {
  // Ten characters and the closing null, which is just enough for a month and day of two digits
  // and a year of four.
  char text[11];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", date.month, date.day, date.year);
  return text;
}

const std::string usage_bytes = runlatch_test::usage_screen();

// One way for the main sequence to end. In the optional strings nullopt and "" differ: no log at
// all against a log with nothing in it, no launch against an empty command.
struct EndCase {
  const char* name;
  std::string typed;
  std::optional<std::string> log_before;
  std::string events;
  std::optional<std::string> log_after;
  std::optional<std::string> launched;  // the command run, if any
  std::string standard_output;
};

class MainSequenceEnd : public testing::TestWithParam<EndCase> {};

// Runs one case on a fresh machine and compares everything it leaves behind. Exit code 0 and an
// empty direct output hold for each end, launched or not, and no handle may stay open.
TEST_P(MainSequenceEnd, LeavesTheLogAsItShould) {
  const EndCase& c = GetParam();
  FakePlatform fake;
  fake.typed = c.typed;
  // The entry is made only when the case has a log, since indexing the map would by itself create
  // an empty file and the program would no longer meet a missing one.
  if (c.log_before) fake.files[FakePlatform::log_path].bytes = *c.log_before;

  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.events, c.events);
  EXPECT_EQ(fake.log(), c.log_after);
  if (c.launched) {
    // ASSERT rather than EXPECT: the next lines index the first launch and must not run when there
    // is none.
    ASSERT_EQ(fake.launched.size(), 1u);
    EXPECT_EQ(fake.launched[0].first, "\\COMMAND.COM");
    EXPECT_EQ(fake.launched[0].second, *c.launched);
  } else {
    EXPECT_TRUE(fake.launched.empty());
  }
  EXPECT_EQ(fake.standard_output, c.standard_output);
  EXPECT_EQ(fake.direct_output, "");
  EXPECT_EQ(fake.open_handles, 0);
}

// B break saved, D date, A/I opens, C create, W write, F the record put on
// the disk, X close, K lock taken, U lock given back, L launch, b break put
// back, E exit.
INSTANTIATE_TEST_SUITE_P(
    Ends, MainSequenceEnd,
    testing::Values(
        EndCase{"usage", "?", std::nullopt, "BbE", std::nullopt, std::nullopt, usage_bytes},
        EndCase{"usage_log_untouched", "  ?00-00-0000 DIR", "junk\x1A"s, "BbE", "junk\x1A"s,
                std::nullopt, usage_bytes},
        EndCase{"no_command", "00-00-0000 ", std::nullopt, "BbE", std::nullopt, std::nullopt, ""},
        EndCase{"not_today", "12-21-2026 DIR", std::nullopt, "BDbE", std::nullopt, std::nullopt,
                ""},
        EndCase{"already_run", "00-00-0000 DIR", "12-22-2026 DIR\r\n"s, "BAXKIDXUbE",
                "12-22-2026 DIR\r\n"s, std::nullopt, ""},
        EndCase{"already_run_second_line", "12-22-2026 DIR",
                "12-21-2026 DIR\r\n12-22-2026 DIR\r\n"s, "BDAXKIDDXUbE",
                "12-21-2026 DIR\r\n12-22-2026 DIR\r\n"s, std::nullopt, ""},
        EndCase{"launched_fresh_log", "00-00-0000 DIR", std::nullopt, "BACXAXKIXADWFXULbE",
                "12-22-2026 DIR\r\n"s, "DIR", ""},
        EndCase{"launched_on_its_date", "12-22-2026 DIR", "12-21-2026 DIR\r\n"s,
                "BDAXKIDXADWFXULbE", "12-21-2026 DIR\r\n12-22-2026 DIR\r\n"s, "DIR", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// On a console the screen is drawn on the display after a clear, and nothing goes to standard
// output. Lines end there in LF alone, so the expected text is derived from the redirected bytes.
TEST(UsageScreen, OnTheConsoleGoesToTheClearedDisplay) {
  FakePlatform fake;
  fake.console_output = true;
  fake.typed = "?";
  EXPECT_EQ(run_program(fake), 0);
  std::string expected = "<clear>" + usage_bytes;
  // Each pass turns one CR LF into LF and makes the text a byte shorter, so the loop ends when no
  // pair is left.
  for (std::size_t at; (at = expected.find("\r\n")) != std::string::npos;) {
    expected.replace(at, 2, "\n");
  }
  EXPECT_EQ(fake.display, expected);
  EXPECT_EQ(fake.standard_output, "");
}

// The fixed 338 checks the length without leaning on the shared usage text, which the other tests
// compare with. The clear goes to the display and must add no bytes to the redirected output.
TEST(UsageScreen, RedirectedIsExactly338BytesAndStillClears) {
  FakePlatform fake;
  fake.typed = "?";
  run_program(fake);
  EXPECT_EQ(fake.standard_output.size(), 338u);
  EXPECT_EQ(fake.display, "<clear>");
}

// What a typed command line leads to: the command launched and recorded, or
// a silent end with no run log.
struct ColumnCase {
  const char* name;
  std::string typed;
  std::optional<std::string> command;  // recorded and launched; none: silent end
  bool usage = false;
  // Year, month, day. It is both the machine's date and the date expected in the record, so a case
  // that names its own date in the tail sets it to match.
  CalendarDate date{2026, 12, 22};
};

class Columns : public testing::TestWithParam<ColumnCase> {};

// Starts without a log, so a case that launches must leave exactly one record, and a silent end or
// the usage screen must not even create the file.
TEST_P(Columns, CutTheFieldsByColumn) {
  const ColumnCase& c = GetParam();
  FakePlatform fake;
  fake.typed = c.typed;
  // A single date serves the whole run: the fake goes on giving the last one in its list when
  // asked again.
  fake.dates = {c.date};
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.direct_output, "");
  EXPECT_EQ(fake.standard_output.empty(), !c.usage);
  if (!c.command) {
    EXPECT_EQ(fake.log(), std::nullopt);
    EXPECT_TRUE(fake.launched.empty());
    return;
  }
  std::string date = today_of(c.date);
  EXPECT_EQ(fake.log(), date + " " + *c.command + "\r\n");
  ASSERT_EQ(fake.launched.size(), 1u);
  EXPECT_EQ(fake.launched[0].second, *c.command);
}

// After leading blanks, columns 1 to 10 are the date, column 11 is dropped whatever it holds, and
// the command starts at column 12. So "00-00-0000XDIR" runs DIR, and of two blanks the second
// belongs to the command. "1-2-2026 DIR" is cut to the date "1-2-2026 D", which matches no day. A
// tab is not skipped as a blank is, so "\t?" shows no usage screen, while a question mark in
// column 1 wins over anything after it.
INSTANTIATE_TEST_SUITE_P(
    Typed, Columns,
    testing::Values(
        ColumnCase{"daily_single_letter", "00-00-0000 X", "X"},
        ColumnCase{"lower_case_capitalised", "00-00-0000 echo Hello", "ECHO HELLO"},
        ColumnCase{"high_bytes_kept", "00-00-0000 echo h\x82llo \xE9\xFF",
                   "ECHO H\x82LLO \xE9\xFF"},
        ColumnCase{"inner_and_trailing_blanks", "00-00-0000  DIR  /W ", " DIR  /W "},
        ColumnCase{"leading_blanks_skipped", "     00-00-0000 DIR", "DIR"},
        ColumnCase{"column_11_letter", "00-00-0000XDIR", "DIR"},
        ColumnCase{"column_11_tab", "00-00-0000\tDIR", "DIR"},
        ColumnCase{"column_11_high_byte",
                   "00-00-0000\xFF"
                   "DIR",
                   "DIR"},
        ColumnCase{"column_11_question_mark", "00-00-0000?DIR", "DIR"},
        ColumnCase{"ended_by_cr", "00-00-0000 DIR\r/W", "DIR"},
        ColumnCase{"its_own_date", "12-22-2026 DIR", "DIR"},
        ColumnCase{"its_own_date_early_in_year", "01-02-2026 DIR", "DIR", false, {2026, 1, 2}},
        ColumnCase{"no_leading_zeros", "1-2-2026 DIR", std::nullopt, false, {2026, 1, 2}},
        ColumnCase{"other_separator", "12/22/2026 DIR", std::nullopt},
        ColumnCase{"lower_case_date_letters", "00-00-000o DIR", std::nullopt},
        ColumnCase{"empty", "", std::nullopt}, ColumnCase{"blanks_only", "       ", std::nullopt},
        ColumnCase{"marker_and_one_blank", "00-00-0000 ", std::nullopt},
        ColumnCase{"marker_alone", "00-00-0000", std::nullopt},
        ColumnCase{"tab_before_question_mark", "\t?", std::nullopt},
        ColumnCase{"tab_then_question_mark_long", "\t?0-00-0000 DIR", std::nullopt},
        ColumnCase{"question_mark", "?", std::nullopt, true},
        ColumnCase{"blanks_then_question_mark", "   ?", std::nullopt, true},
        ColumnCase{"question_mark_with_a_command", "?0-00-0000 DIR", std::nullopt, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A host's own spellings of a call for help: the whole tail as typed, after
// the blanks before it; every other tail keeps the tail rules.
constexpr HelpSpelling linux_words[] = {
    {"--help", HelpRequest::usage_screen},
    {"-h", HelpRequest::usage_screen},
    {"--version", HelpRequest::version},
};
// The 3 counts the entries above and has to change with them. The last field is the line end that
// follows the version line on this host.
constexpr HelpSpellings linux_like{linux_words, 3, "\n"};
constexpr HelpSpelling windows_words[] = {
    {"/?", HelpRequest::usage_screen},
    {"--version", HelpRequest::version},
};
// "-h" is left out here, which lets a case show that one host's spelling means nothing on another.
constexpr HelpSpellings windows_like{windows_words, 2, "\r\n"};

// Joined by the preprocessor's literal concatenation, so the version macro must be a string
// literal. No line end is included, as each case adds its host's own.
const std::string version_line = "runlatch " RUNLATCH_VERSION;

struct HelpCase {
  const char* name;
  // An empty value is a host with no spellings of its own, where "--help" falls under the tail
  // rules.
  HelpSpellings host;
  std::string typed;
  std::string standard_output;
};

class SpelledHelp : public testing::TestWithParam<HelpCase> {};

// The log already holds a record, so a run that wrote to it would show. The tails that are no
// spelling also end in "BbE": each is shorter than 12 columns, so it has no command and the run
// stops before a date is read.
TEST_P(SpelledHelp, AnswersOnlyTheWholeSpellingAndNeverTouchesTheLog) {
  const HelpCase& c = GetParam();
  FakePlatform fake;
  fake.help = c.host;
  fake.typed = c.typed;
  fake.files[FakePlatform::log_path].bytes = "12-22-2026 X\r\n";
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.standard_output, c.standard_output);
  // Neither the date nor the log: break off, back, and the end.
  EXPECT_EQ(fake.events, "BbE");
  EXPECT_EQ(fake.log(), "12-22-2026 X\r\n");
  EXPECT_EQ(fake.direct_output, "");
}

// Blanks before a spelling are skipped and a CR ends the tail, but a blank after it counts:
// "--help " is no spelling. Case counts too, although commands are capitalised.
INSTANTIATE_TEST_SUITE_P(
    Tails, SpelledHelp,
    testing::Values(HelpCase{"long_help", linux_like, "--help", usage_bytes},
                    HelpCase{"short_help", linux_like, "-h", usage_bytes},
                    HelpCase{"blanks_before", linux_like, "   --help", usage_bytes},
                    HelpCase{"ended_by_cr", linux_like, "--help\rjunk", usage_bytes},
                    HelpCase{"question_mark_still", linux_like, "?", usage_bytes},
                    HelpCase{"version", linux_like, "--version", version_line + "\n"},
                    HelpCase{"version_with_cr_lf", windows_like, "--version",
                             version_line + "\r\n"},
                    HelpCase{"slash_question_mark", windows_like, " /?", usage_bytes},
                    HelpCase{"capitals", linux_like, "--HELP", ""},
                    HelpCase{"capital_h", linux_like, "-H", ""},
                    HelpCase{"blank_after", linux_like, "--help ", ""},
                    HelpCase{"with_a_word", linux_like, "--help x", ""},
                    HelpCase{"longer_word", linux_like, "--versions", ""},
                    HelpCase{"other_hosts_word", windows_like, "-h", ""},
                    HelpCase{"host_without_spellings", {}, "--help", ""},
                    HelpCase{"host_without_spellings_version", {}, "--version", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike the short tails above, this one reaches the date gate: its date columns are "--help 00-"
// and its command "0-0000 DIR". Hence the D in the events, and then a silent end.
TEST(SpelledHelp, NoSpellingGetsPastTheDateGate) {
  // A spelling in front of a date and a command is no spelling: the tail
  // rules hold, and this one names no date.
  FakePlatform fake;
  fake.help = linux_like;
  fake.typed = "--help 00-00-0000 DIR";
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.events, "BDbE");
  EXPECT_EQ(fake.standard_output, "");
}

TEST(SpelledHelp, OnTheConsoleDrawsWhatTheQuestionMarkDrawsAndVersionIsAPlainLine) {
  FakePlatform asked;
  asked.console_output = true;
  asked.typed = "?";
  run_program(asked);
  FakePlatform spelled;
  spelled.console_output = true;
  spelled.help = linux_like;
  spelled.typed = "-h";
  run_program(spelled);
  EXPECT_EQ(spelled.display, asked.display);
  EXPECT_EQ(spelled.standard_output, "");

  FakePlatform version;
  version.console_output = true;
  version.help = linux_like;
  version.typed = "--version";
  run_program(version);
  // Even on a console the version goes to standard output, and the display is not cleared.
  EXPECT_EQ(version.display, "");
  EXPECT_EQ(version.standard_output, version_line + "\n");
}

// The launch gets the command's columns with their case and blanks as typed, while the record gets
// them in capitals. Both must be cut at the same column, here after two leading blanks; the byte
// 0xE9 is the same in both.
TEST(CaseSensitiveHost, LaunchesTheTypedColumnsAndRecordsCapitals) {
  FakePlatform fake;
  fake.as_typed = true;
  fake.typed = "  00-00-0000 echo Hello\xE9  wOrld ";
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.log(), "12-22-2026 ECHO HELLO\xE9  WORLD \r\n");
  ASSERT_EQ(fake.launched.size(), 1u);
  EXPECT_EQ(fake.launched[0].second, "echo Hello\xE9  wOrld ");
}

// A host whose command line is UTF-8 counts characters: column 11 is one
// character of any width, and an unpaired surrogate (ED A0-BF xx) goes to
// the interpreter as it came and into the log as U+FFFD. A host of bytes
// keeps its bytes.
struct Utf8Case {
  const char* name;
  std::string typed;
  std::optional<std::string> recorded;  // none: silent end
  std::string launched;
  bool utf8 = true;
};

class Utf8Host : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Host, CutsByCharacterAndRecordsValidUtf8) {
  const Utf8Case& c = GetParam();
  FakePlatform fake;
  fake.as_typed = true;
  fake.utf8 = c.utf8;
  fake.typed = c.typed;
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.direct_output, "");
  if (!c.recorded) {
    EXPECT_EQ(fake.log(), std::nullopt);
    EXPECT_TRUE(fake.launched.empty());
    return;
  }
  EXPECT_EQ(fake.log(), "12-22-2026 " + *c.recorded + "\r\n");
  ASSERT_EQ(fake.launched.size(), 1u);
  EXPECT_EQ(fake.launched[0].second, c.launched);
}

INSTANTIATE_TEST_SUITE_P(
    Typed, Utf8Host,
    testing::Values(
        Utf8Case{"column_11_two_bytes",
                 "00-00-0000\xC2\xA0"
                 "dir",
                 "DIR", "dir"},
        Utf8Case{"column_11_three_bytes",
                 "00-00-0000\xE2\x80\x83"
                 "dir",
                 "DIR", "dir"},
        Utf8Case{"column_11_four_bytes",
                 "00-00-0000\xF0\x9F\x98\x80"
                 "dir",
                 "DIR", "dir"},
        Utf8Case{"column_11_unpaired_surrogate",
                 "00-00-0000\xED\xB0\x80"
                 "dir",
                 "DIR", "dir"},
        Utf8Case{"eleven_characters_in_twelve_bytes", "00-00-0000\xC2\xA0", std::nullopt, ""},
        Utf8Case{"unpaired_surrogates_in_the_command",
                 "00-00-0000 echo \xED\xA0\x80\xED\xBF\xBF \xED\x9F\xBF",
                 "ECHO \xEF\xBF\xBD\xEF\xBF\xBD \xED\x9F\xBF",
                 "echo \xED\xA0\x80\xED\xBF\xBF \xED\x9F\xBF"},
        // A byte that begins no character goes with the one before it.
        Utf8Case{"stray_byte_goes_with_column_11",
                 "00-00-0000\xC2\xA0\x80"
                 "dir",
                 "DIR", "dir"},
        // Cut short at the end: no whole sequence, left as it is.
        Utf8Case{"cut_short_at_the_end", "00-00-0000 a\xED\xA0", "A\xED\xA0", "a\xED\xA0"},
        Utf8Case{"bytes_host_column_11_is_one_byte",
                 "00-00-0000\xC2\xA0"
                 "dir",
                 "\xA0"
                 "DIR",
                 "\xA0"
                 "dir",
                 false},
        Utf8Case{"bytes_host_keeps_surrogate_bytes", "00-00-0000 \xED\xA0\x80", "\xED\xA0\x80",
                 "\xED\xA0\x80", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The gate compares the log's form: a record written for a command with an
// unpaired surrogate is found by the next call.
TEST(Utf8Host, GatesOnTheFormInTheLog) {
  FakePlatform fake;
  fake.as_typed = true;
  fake.utf8 = true;
  fake.typed = "00-00-0000 echo \xED\xA0\x80";
  fake.files[FakePlatform::log_path].bytes = "12-22-2026 ECHO \xEF\xBF\xBD\r\n";
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_TRUE(fake.launched.empty());
}

// Records are in capitals even where commands run as typed, so the gate has to compare the
// capitalised form. Compared as typed, "ls -l" would never match "LS -L" and would run again on
// each call.
TEST(CaseSensitiveHost, GatesOnTheCapitalisedCommand) {
  FakePlatform fake;
  fake.as_typed = true;
  fake.typed = "00-00-0000 ls -l";
  fake.files[FakePlatform::log_path].bytes = "12-22-2026 LS -L\r\n";
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_TRUE(fake.launched.empty());
}

// One machine serves all three runs, so its log and its list of launches carry over. The last log
// equals the earlier one because the file was made anew with a single record; the launch count
// tells the two apart.
TEST(MainSequence, SecondCallTheSameDayEndsAtTheRunGateUntilTheLogIsDeleted) {
  FakePlatform fake;
  fake.typed = "12-22-2026 DIR";
  run_program(fake);
  run_program(fake);
  EXPECT_EQ(fake.launched.size(), 1u);
  EXPECT_EQ(fake.log(), "12-22-2026 DIR\r\n");
  fake.files.clear();
  run_program(fake);
  EXPECT_EQ(fake.launched.size(), 2u);
  EXPECT_EQ(fake.log(), "12-22-2026 DIR\r\n");
}

TEST(MainSequence, ThreeLaunchesGiveThreeRecordLinesAndNoCtrlZ) {
  FakePlatform fake;
  for (const char* typed : {"00-00-0000 A", "00-00-0000 B /X", "00-00-0000 C"}) {
    fake.typed = typed;
    run_program(fake);
  }
  EXPECT_EQ(fake.log(), "12-22-2026 A\r\n12-22-2026 B /X\r\n12-22-2026 C\r\n");
  EXPECT_EQ(fake.written.find('\x1A'), std::string::npos);
  // No write may be empty, whichever of the three runs made it.
  for (std::size_t size : fake.write_sizes) EXPECT_GT(size, 0u);
}

// The date gate, every line the run gate tests and the record each take the
// date current at that moment.
TEST(AcrossMidnight, TheGateEachLineAndTheRecordTakeTheirOwnDate) {
  FakePlatform fake;
  fake.typed = "12-22-2026 DIR";
  fake.files[FakePlatform::log_path].bytes = "12-22-2026 DIR /W\r\n";
  // The gate at 12-22; the one line at 12-23, so it is not today's; the
  // record at 12-23.
  fake.dates = {{2026, 12, 22}, {2026, 12, 23}};
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.log(), "12-22-2026 DIR /W\r\n12-23-2026 DIR\r\n");
  EXPECT_EQ(fake.launched.size(), 1u);
  // The gate, the line and the record read the date once each. The line is "DIR /W" and the
  // command DIR, so a line that only begins with the command still has its date tested.
  EXPECT_EQ(fake.date_calls, 3u);
}

TEST(AcrossMidnight, ALaterLineCanMatchTheNewDay) {
  // The daily marker takes no date at the gate. The date is read only for
  // lines whose command part matches: the second line is tested at 12-22,
  // the third at 12-23, where it is today's.
  FakePlatform moving;
  moving.typed = "00-00-0000 DIR";
  // The X line costs no date. The second line takes 12-22 against its 12-21 and fails; the third
  // takes 12-23 and matches, so nothing is launched.
  moving.files[FakePlatform::log_path].bytes =
      "12-22-2026 X\r\n12-21-2026 DIR\r\n12-23-2026 DIR\r\n";
  moving.dates = {{2026, 12, 22}, {2026, 12, 23}};
  EXPECT_EQ(run_program(moving), 0);
  EXPECT_TRUE(moving.launched.empty());
  EXPECT_EQ(moving.date_calls, 2u);
}

TEST(AcrossMidnight, TheRecordTakesTheDateAfterTheScan) {
  FakePlatform fake;
  fake.typed = "12-31-2026 DIR";
  fake.files[FakePlatform::log_path].bytes = "12-30-2026 DIR\r\n";
  // One date each for the gate, the log's line and the record. The command passes the gate on the
  // last day of the year, yet its record carries 01-01-2027, not the date typed.
  fake.dates = {{2026, 12, 31}, {2026, 12, 31}, {2027, 1, 1}};
  EXPECT_EQ(run_program(fake), 0);
  EXPECT_EQ(fake.log(), "12-30-2026 DIR\r\n01-01-2027 DIR\r\n");
}

}  // namespace
}  // namespace runlatch
