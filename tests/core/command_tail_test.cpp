// The command tail, today's date string and the cutting rule.
#include <gtest/gtest.h>

#include <string>

#include "fake_platform.h"
#include "launcher/main_program.h"

namespace runlatch {
namespace {

using namespace std::string_literals;

// The texts are std::string, not const char*, so that a typed text can hold a NUL byte. The name
// becomes part of the test's name, so it has only letters, digits and underscores.
struct TailCase {
  const char* name;
  std::string typed;
  std::string tail;
};

class CommandTail : public testing::TestWithParam<TailCase> {};

TEST_P(CommandTail, IsDerivedFromTheTypedText) {
  EXPECT_EQ(command_tail(GetParam().typed), GetParam().tail);
}

// The characters @ [ ` { are the direct neighbours of A, Z, a and z, so a range that is off by one
// at either end shows. The NUL case needs the s suffix: without it the string would stop before
// the NUL and the case would test nothing.
INSTANTIATE_TEST_SUITE_P(
    Typed, CommandTail,
    testing::Values(TailCase{"empty", "", ""}, TailCase{"blanks_only", "    ", ""},
                    TailCase{"leading_blanks_skipped", "   00-00-0000 dir", "00-00-0000 DIR"},
                    TailCase{"inner_and_trailing_blanks_kept", "00-00-0000  dir  /w  ",
                             "00-00-0000  DIR  /W  "},
                    TailCase{"tab_is_not_skipped", "\t?", "\t?"},
                    TailCase{"only_a_to_z_capitalised", "az@[`{\x82\xE9\xFF", "AZ@[`{\x82\xE9\xFF"},
                    TailCase{"ended_by_cr", "00-00-0000 a\rb", "00-00-0000 A"},
                    TailCase{"ended_by_nul", "00-00-0000 a\0b"s, "00-00-0000 A"},
                    TailCase{"cr_first", "  \rabc", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandTail, KeepsTheTypedCaseWhenAsked) {
  EXPECT_EQ(command_tail("  00-00-0000 echo Hi\xE9 ", false), "00-00-0000 echo Hi\xE9 ");
}

// The date is given as year, month, day, while the text has the month first: {2026, 1, 2} becomes
// "01-02-2026".
struct DateCase {
  CalendarDate date;
  const char* text;
};

class TodayDateString : public testing::TestWithParam<DateCase> {};

TEST_P(TodayDateString, HasLeadingZerosAndDashes) {
  FakePlatform fake;
  fake.dates = {GetParam().date};
  EXPECT_EQ(today_date_string(fake), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Dates, TodayDateString,
                         testing::Values(DateCase{{2026, 1, 2}, "01-02-2026"},
                                         DateCase{{1980, 1, 1}, "01-01-1980"},
                                         DateCase{{1999, 12, 31}, "12-31-1999"},
                                         DateCase{{2000, 2, 29}, "02-29-2000"},
                                         DateCase{{2107, 10, 9}, "10-09-2107"}));

// The two dates are those on either side of midnight at the end of a year. A string kept from the
// first call would show the old day on the second.
TEST(TodayDateString, IsReadAnewAtEveryCall) {
  FakePlatform fake;
  fake.dates = {{2026, 12, 31}, {2027, 1, 1}};
  EXPECT_EQ(today_date_string(fake), "12-31-2026");
  EXPECT_EQ(today_date_string(fake), "01-01-2027");
  EXPECT_EQ(fake.date_calls, 2u);
}

// The text has 14 columns, so column 14 still gives "R" and column 15 gives an empty result, not
// an error. With npos as the length, start plus length would wrap round, so the length has to be
// limited by what is left.
TEST(Cut, TakesColumnsCutShortAtTheEnd) {
  EXPECT_EQ(cut("00-00-0000 DIR", 1, 10), "00-00-0000");
  EXPECT_EQ(cut("00-00-0000 DIR", 12, 3), "DIR");
  EXPECT_EQ(cut("00-00-0000 DIR", 12, 10), "DIR");
  EXPECT_EQ(cut("00-00-0000 DIR", 14, 5), "R");
  EXPECT_EQ(cut("00-00-0000 DIR", 15, 1), "");
  EXPECT_EQ(cut("00-00-0000 DIR", 40, 1), "");
  EXPECT_EQ(cut("", 1, 1), "");
  EXPECT_EQ(cut("00-00-0000 DIR", 12, std::string_view::npos), "DIR");
  EXPECT_EQ(cut("00-00-0000 DIR", 0, 3), "");  // columns count from 1
}

}  // namespace
}  // namespace runlatch
