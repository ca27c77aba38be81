// The local date read from a zone file's own bytes, against the C library's
// localtime_r on the same file: every zone of the time zone database, and
// files made here, whole and damaged.
#include "platform/posix/zone_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/posix/local_date.h"
#include "real_process.h"
#include "saved_zone.h"

namespace runlatch {
namespace {

namespace fs = std::filesystem;

constexpr char zone_folder[] = "/usr/share/zoneinfo";
constexpr std::int64_t day = 86400;
constexpr std::int64_t year_1900 = -2208988800;
constexpr std::int64_t year_2026 = 1767225600;
constexpr std::int64_t year_2031 = 1924992000;
constexpr std::int64_t year_2100 = 4102444800;

using runlatch_test::read_file;

std::optional<CalendarDate> answer(const std::string& file, std::int64_t second) {
  return local_date_in_zone_file(reinterpret_cast<const unsigned char*>(file.data()), file.size(),
                                 second);
}

// The C library's zone rules from this file from now on.
void zone_of_the_c_library(const std::string& path) {
  ::setenv("TZ", path.c_str(), 1);
  ::tzset();
}

std::optional<CalendarDate> c_library_date(std::int64_t second) {
  const std::time_t when = static_cast<std::time_t>(second);
  struct tm local {};
  if (localtime_r(&when, &local) == nullptr) return std::nullopt;
  return CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string text(const std::optional<CalendarDate>& date) {
  if (!date) return "none";
  return std::to_string(date->year) + "-" + std::to_string(date->month) + "-" +
         std::to_string(date->day);
}

bool same(const std::optional<CalendarDate>& a, const std::optional<CalendarDate>& b) {
  return a && b && a->year == b->year && a->month == b->month && a->day == b->day;
}

std::uint32_t u32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint32_t count(const std::string& bytes, std::size_t header, int which) {
  return u32(bytes, header + 20 + 4 * which);
}

// Where the second header begins, read plainly.
std::uint64_t second_header(const std::string& bytes) {
  return 44 + count(bytes, 0, 3) * 5ull + count(bytes, 0, 4) * 6ull + count(bytes, 0, 5) +
         count(bytes, 0, 2) * 8ull + count(bytes, 0, 1) + count(bytes, 0, 0);
}

// The transition times of the 64-bit block, read plainly for the test's
// choice of seconds; none for a file without one.
std::vector<std::int64_t> transitions(const std::string& bytes) {
  if (bytes.size() < 44 || bytes[4] < '2') return {};
  const std::uint64_t second = second_header(bytes);
  if (second + 44 > bytes.size()) return {};
  const std::uint64_t times = second + 44;
  const std::uint64_t n = count(bytes, second, 3);
  if (times + 8 * n > bytes.size()) return {};
  std::vector<std::int64_t> out;
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t high = u32(bytes, times + 8 * i);
    out.push_back(static_cast<std::int64_t>(high << 32 | u32(bytes, times + 8 * i + 4)));
  }
  return out;
}

// The seconds every zone is tried at: each transition and its neighbours,
// a spread over 1900-2100 at every time of day, and now.
std::vector<std::int64_t> seconds_to_try(const std::string& bytes) {
  std::vector<std::int64_t> seconds;
  for (std::int64_t at : transitions(bytes)) {
    for (std::int64_t step : {-day, std::int64_t{-1}, std::int64_t{0}, std::int64_t{1}, day}) {
      seconds.push_back(at + step);
    }
  }
  for (std::int64_t second = year_1900; second < year_2100; second += 3000017) {
    seconds.push_back(second);
  }
  seconds.push_back(std::time(nullptr));
  return seconds;
}

bool is_zone_file(const fs::directory_entry& entry) {
  if (!entry.is_regular_file()) return false;
  char magic[4] = {};
  std::ifstream(entry.path(), std::ios::binary).read(magic, 4);
  return std::string(magic, 4) == "TZif";
}

// TZ as it was, put back after every test.
class ZoneFile : public runlatch_test::SavedZoneTest {};

// Wherever the file's bytes give a date, it is the C library's.
TEST_F(ZoneFile, EveryZoneOfTheDatabaseGivesTheCLibrarysDate) {
  std::size_t zones = 0;
  std::size_t tried = 0;
  std::size_t answered = 0;
  for (auto it = fs::recursive_directory_iterator(zone_folder);
       it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename();
    if (it.depth() == 0 && it->is_directory() && (name == "posix" || name == "right")) {
      it.disable_recursion_pending();
      continue;
    }
    if (!is_zone_file(*it)) continue;
    const std::string path = fs::absolute(it->path());
    const std::string bytes = read_file(path);
    zone_of_the_c_library(path);
    ++zones;
    for (std::int64_t second : seconds_to_try(bytes)) {
      ++tried;
      const std::optional<CalendarDate> got = answer(bytes, second);
      if (!got) continue;
      ++answered;
      const std::optional<CalendarDate> want = c_library_date(second);
      ASSERT_TRUE(same(got, want))
          << path << " at " << second << ": " << text(got) << ", not " << text(want);
    }
  }
  std::cout << zones << " zones, " << answered << " of " << tried << " seconds answered\n";
  EXPECT_GT(zones, 300u) << "the time zone database is not installed in " << zone_folder;
}

// Zones that count leap seconds give no answer at all.
TEST_F(ZoneFile, ZonesWithLeapSecondsGiveNoAnswer) {
  std::size_t zones = 0;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(zone_folder) / "right")) {
    if (!is_zone_file(entry)) continue;
    ++zones;
    const std::string bytes = read_file(entry.path());
    for (std::int64_t second : seconds_to_try(bytes)) {
      ASSERT_FALSE(answer(bytes, second)) << entry.path() << " at " << second;
    }
  }
  EXPECT_GT(zones, 300u);
}

// The zones most machines are set to answer for the years to come, so the
// C library's set-up is left out of a call, and a zone of standard time
// alone answers from its footer on.
TEST_F(ZoneFile, AnswersWhereTheFileSettlesTheDate) {
  struct Case {
    const char* zone;
    std::int64_t from;
    std::int64_t to;
  };
  const Case cases[] = {
      {"Etc/UTC", year_2026, year_2031},
      {"Europe/Paris", year_2026, year_2031},
      {"America/New_York", year_2026, year_2031},
      // Standard time only since 1945 (its last transition), half an hour off.
      {"Asia/Kolkata", -764145000, year_2100},
      // No transition at all, 14 hours ahead.
      {"Etc/GMT-14", year_1900, year_2100},
      {"Etc/GMT+12", year_1900, year_2100},
  };
  for (const Case& c : cases) {
    const std::string path = std::string(zone_folder) + "/" + c.zone;
    const std::string bytes = read_file(path);
    ASSERT_FALSE(bytes.empty()) << path;
    zone_of_the_c_library(path);
    // Every hour but one second, so that every time of day comes round.
    for (std::int64_t second = c.from; second < c.to; second += 3599) {
      const std::optional<CalendarDate> got = answer(bytes, second);
      ASSERT_TRUE(got) << c.zone << " at " << second;
      ASSERT_TRUE(same(got, c_library_date(second))) << c.zone << " at " << second;
    }
  }
}

// --- Files made here ----------------------------------------------------

struct TimeType {
  std::int32_t offset;
  unsigned char summer;
  unsigned char name;
};

void put32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift & 0xff);
}
void put64(std::string& out, std::int64_t value) {
  put32(out, static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) >> 32));
  put32(out, static_cast<std::uint32_t>(value));
}

// A zone file of version 2 or later, with a small first block as the
// format allows.
struct Zone {
  char version = '2';
  char second_version = 0;  // 0: the same as the first
  std::vector<std::int64_t> times;
  std::vector<unsigned char> indices;
  std::vector<TimeType> types;
  std::string names = std::string("LMT\0STD\0DST\0", 12);
  std::uint32_t leaps = 0;
  std::vector<unsigned char> standard;   // isstd, one per type or none
  std::vector<unsigned char> universal;  // isut, one per type or none
  std::optional<std::string> footer;     // without its newlines

  std::string bytes() const {
    std::string out = "TZif";
    out += version;
    out += std::string(15, '\0');
    for (std::uint32_t n : {0u, 0u, 0u, 0u, 1u, 1u}) put32(out, n);
    out += std::string(6, '\0');  // one time type
    out += '\0';                  // and its name
    out += "TZif";
    out += second_version != 0 ? second_version : version;
    out += std::string(15, '\0');
    for (std::size_t n : {universal.size(), standard.size(), std::size_t{leaps}, times.size(),
                          types.size(), names.size()}) {
      put32(out, static_cast<std::uint32_t>(n));
    }
    for (std::int64_t at : times) put64(out, at);
    for (unsigned char index : indices) out += static_cast<char>(index);
    for (const TimeType& type : types) {
      put32(out, static_cast<std::uint32_t>(type.offset));
      out += static_cast<char>(type.summer);
      out += static_cast<char>(type.name);
    }
    out += names;
    for (std::uint32_t i = 0; i < leaps; ++i) {
      put64(out, 78796800 + i * 15778800ll);
      put32(out, i + 1);
    }
    for (unsigned char flag : standard) out += static_cast<char>(flag);
    for (unsigned char flag : universal) out += static_cast<char>(flag);
    if (footer) out += "\n" + *footer + "\n";
    return out;
  }
};

constexpr std::int64_t first_change = -1000000000;  // 1938
constexpr std::int64_t summer_change = 1000000000;  // 2001
constexpr std::int64_t last_change = 1100000000;    // 2004

// Local mean time 10 minutes ahead, then an hour ahead, a summer at two
// hours ahead, and back to one, which the footer keeps.
Zone sound_zone() {
  Zone zone;
  zone.times = {first_change, summer_change, last_change};
  zone.indices = {1, 2, 1};
  zone.types = {{600, 0, 0}, {3600, 0, 4}, {7200, 1, 8}};
  zone.standard = {0, 0, 0};
  zone.universal = {0, 0, 0};
  zone.footer = "STD-1";
  return zone;
}

// The last second of the UTC day, where a zone ahead of UTC is on the next.
std::int64_t end_of_day(std::int64_t second) {
  const std::int64_t into = ((second % day) + day) % day;
  return second - into + day - 1;
}
// Seconds before a transition, between two, from one on.
std::vector<std::int64_t> before(std::int64_t at) {
  return {end_of_day(at - 400 * day), at - day, at - 1};
}
std::vector<std::int64_t> during(std::int64_t from, std::int64_t to) {
  return {from, end_of_day(from), end_of_day(from) + 1, to - 1};
}
std::vector<std::int64_t> after(std::int64_t at) {
  return {at, end_of_day(at), end_of_day(at) + 1, end_of_day(at + 3650 * day)};
}

class MadeZone : public ZoneFile {
 protected:
  // The file on the disk for the C library, under a name of its own: the
  // C library keeps a file's rules while its name and time stay the same.
  std::string saved(const std::string& bytes) {
    const std::string path = folder_.path() + "/zone" + std::to_string(files_++);
    runlatch_test::write_file(path, bytes);
    return path;
  }
  // Answers at every second of `answered`, each the C library's, and none
  // at every second of `unanswered`.
  void expect(const std::string& bytes, const std::vector<std::int64_t>& answered,
              const std::vector<std::int64_t>& unanswered) {
    if (!answered.empty()) zone_of_the_c_library(saved(bytes));
    for (std::int64_t second : answered) {
      const std::optional<CalendarDate> got = answer(bytes, second);
      EXPECT_TRUE(same(got, c_library_date(second)))
          << "at " << second << ": " << text(got) << ", not " << text(c_library_date(second));
    }
    for (std::int64_t second : unanswered) {
      EXPECT_FALSE(answer(bytes, second)) << "at " << second;
    }
  }

  runlatch_test::TempFolder folder_{"zones"};
  int files_ = 0;
};

std::vector<std::int64_t> all(std::initializer_list<std::vector<std::int64_t>> parts) {
  std::vector<std::int64_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

const std::vector<std::int64_t> everywhere =
    all({before(first_change), during(first_change, summer_change),
         during(summer_change, last_change), after(last_change)});

TEST_F(MadeZone, ASoundFileAnswersEverywhere) { expect(sound_zone().bytes(), everywhere, {}); }

// No prefix of a file is taken for the whole, of a file made here or of
// the database.
TEST_F(MadeZone, ATruncatedFileGivesNoAnswer) {
  const std::string made = sound_zone().bytes();
  const std::string paris = read_file(std::string(zone_folder) + "/Europe/Paris");
  ASSERT_FALSE(paris.empty());
  for (const std::string& whole : {made, paris}) {
    for (std::size_t size = 0; size < whole.size(); ++size) {
      for (std::int64_t second : everywhere) {
        ASSERT_FALSE(answer(whole.substr(0, size), second)) << size << " bytes, at " << second;
      }
    }
  }
}

TEST_F(MadeZone, ADamagedFileGivesNoAnswer) {
  struct Case {
    const char* name;
    std::function<void(Zone&)> damage;
  };
  const Case cases[] = {
      {"version_1_only", [](Zone& z) { z.version = '\0'; }},
      {"version_1_digit", [](Zone& z) { z.version = '1'; }},
      {"unknown_version", [](Zone& z) { z.version = '5'; }},
      {"versions_differ", [](Zone& z) { z.second_version = '3'; }},
      {"leap_seconds", [](Zone& z) { z.leaps = 2; }},
      {"type_index_past_the_types", [](Zone& z) { z.indices[1] = 3; }},
      {"no_type",
       [](Zone& z) {
         z.types.clear();
         z.indices = {0, 0, 0};
         z.standard.clear();
         z.universal.clear();
       }},
      {"no_names", [](Zone& z) { z.names.clear(); }},
      {"name_past_the_names", [](Zone& z) { z.types[1].name = 12; }},
      {"summer_flag_not_0_or_1", [](Zone& z) { z.types[2].summer = 2; }},
      {"offset_of_the_lowest_int32", [](Zone& z) { z.types[1].offset = INT32_MIN; }},
      {"times_out_of_order", [](Zone& z) { z.times[1] = z.times[2]; }},
      {"standard_flags_not_one_a_type", [](Zone& z) { z.standard = {0}; }},
      {"universal_without_standard",
       [](Zone& z) {
         z.universal = {0, 1, 0};
       }},
      {"no_footer", [](Zone& z) { z.footer.reset(); }},
      {"a_newline_in_the_footer", [](Zone& z) { *z.footer += "\nSTD-1"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Zone zone = sound_zone();
    c.damage(zone);
    expect(zone.bytes(), {}, everywhere);
  }
}

// The first header's counts of flags, although its block is skipped: more
// flags than types, and the C library takes nothing of the file; one flag a
// type, and the file is read as it was.
TEST_F(MadeZone, TheFirstHeaderCountingMoreFlagsThanTypesGivesNoAnswer) {
  const std::string sound = sound_zone().bytes();
  const std::size_t first_block_end = 44 + 6 + 1;  // one type, one name byte
  for (int which = 0; which < 2; ++which) {        // universal, standard
    for (std::uint32_t flags : {1u, 2u}) {
      std::string bytes = sound;
      std::string field;
      put32(field, flags);
      bytes.replace(20 + 4 * which, 4, field);
      bytes.insert(first_block_end, flags, '\0');
      SCOPED_TRACE(std::to_string(which) + " " + std::to_string(flags));
      if (flags == 1) {
        expect(bytes, everywhere, {});
      } else {
        expect(bytes, {}, everywhere);
      }
    }
  }
}

// A count that runs past the end of the file, in either header.
TEST_F(MadeZone, ACountPastTheEndGivesNoAnswer) {
  const std::string sound = sound_zone().bytes();
  const std::size_t second_header = 44 + 6 + 1;
  for (std::size_t header : {std::size_t{0}, second_header}) {
    for (int which = 0; which < 6; ++which) {
      for (std::uint32_t count : {0x7fffffffu, 0xffffffffu, 1000u}) {
        std::string bytes = sound;
        std::string field;
        put32(field, count);
        bytes.replace(header + 20 + 4 * which, 4, field);
        SCOPED_TRACE(std::to_string(header) + " " + std::to_string(which) + " " +
                     std::to_string(count));
        for (std::int64_t second : everywhere) EXPECT_FALSE(answer(bytes, second)) << second;
      }
    }
  }
  // Bytes past the footer.
  for (std::int64_t second : everywhere) EXPECT_FALSE(answer(sound + "X", second));
  for (std::int64_t second : everywhere) EXPECT_FALSE(answer(sound + "\n", second));
}

// Before the first transition the format says time type 0 and the C
// library the first type of standard time: no answer where they differ.
TEST_F(MadeZone, TypeZeroASummerTimeGivesNoAnswerBeforeTheFirstTransition) {
  Zone zone = sound_zone();
  zone.types[0].summer = 1;
  expect(zone.bytes(), all({during(first_change, last_change), after(last_change)}),
         before(first_change));
}

// A footer's rule is used only when it is standard time alone, read with
// certainty; the table before it still answers.
TEST_F(MadeZone, TheFootersRule) {
  struct Case {
    const char* footer;
    bool taken;
  };
  const Case cases[] = {
      {"UTC0", true},
      {"STD-1", true},
      {"IST-5:30", true},
      {"<+0545>-5:45", true},
      {"<-03>3", true},
      {"<+14>-14", true},
      {"EST+5", true},
      {"HST10", true},
      {"XYZ-12:45:30", true},
      {"<-12>12", true},
      {"", false},
      {"UTC", false},
      {"UT0", false},
      {"<+5>-5", false},
      {"<+05-5", false},
      {"STD25", false},
      {"STD-1:60", false},
      {"STD-1:5", false},
      {"STD-100", false},
      {"STD 1", false},
      {":UTC0", false},
      {"STD-1DST", false},
      {"STD-1DST,M3.5.0,M10.5.0/3", false},
      {"CET-1CEST,M3.5.0,M10.5.0/3", false},
      {"EST5EDT,M3.2.0,M11.1.0", false},
      {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", false},
      {"STD-1,", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.footer);
    Zone zone = sound_zone();
    zone.footer = c.footer;
    const std::vector<std::int64_t> table =
        all({before(first_change), during(first_change, summer_change),
             during(summer_change, last_change)});
    if (c.taken) {
      expect(zone.bytes(), all({table, after(last_change)}), {});
    } else {
      expect(zone.bytes(), table, after(last_change));
    }
  }
}

// With no transition at all, type 0 and the footer must agree.
TEST_F(MadeZone, AZoneWithoutTransitions) {
  Zone zone;
  zone.types = {{-36000, 0, 4}};
  zone.footer = "STD10";
  const std::vector<std::int64_t> seconds = {year_1900 - 1, -1, 0, 35999, 36000, year_2100};
  expect(zone.bytes(), seconds, {});
  for (const char* footer : {"STD9", "STD10DST,M3.5.0,M10.5.0/3", ""}) {
    SCOPED_TRACE(footer);
    zone.footer = footer;
    expect(zone.bytes(), {}, seconds);
  }
  zone.footer = "STD10";
  zone.types[0].summer = 1;
  expect(zone.bytes(), {}, seconds);
}

// Seconds far from now and at the edges of the types: an answer only where
// the year is sure, and then the C library's.
TEST_F(MadeZone, FarSeconds) {
  Zone zone = sound_zone();
  zone.types[0].offset = INT32_MAX;
  zone.types[1].offset = -INT32_MAX;
  zone.times = {first_change, summer_change, std::int64_t{1} << 40};
  expect(zone.bytes(), {-(std::int64_t{1} << 40), (std::int64_t{1} << 44)},
         {INT64_MIN, INT64_MAX, -(std::int64_t{1} << 60), std::int64_t{1} << 60});
}

// Files with a few bytes changed at random: no crash, and wherever one is
// still taken for a sound file, the C library's date.
TEST_F(MadeZone, AChangedFileIsTheCLibrarysWhereverItAnswers) {
  std::mt19937 random(20270102);
  std::size_t answering = 0;
  for (const char* zone : {"Europe/Paris", "Asia/Kolkata", "Etc/UTC", "America/Sao_Paulo"}) {
    const std::string original = read_file(std::string(zone_folder) + "/" + zone);
    ASSERT_FALSE(original.empty()) << zone;
    std::vector<std::int64_t> seconds = seconds_to_try(original);
    // Mostly in what is read: the second header, the 64-bit block, the
    // footer.
    const std::size_t read_from = second_header(original);
    for (int round = 0; round < 1000; ++round) {
      std::string bytes = original;
      for (int change = 1 + random() % 3; change > 0; --change) {
        const std::size_t from = random() % 8 == 0 ? 0 : read_from;
        bytes[from + random() % (bytes.size() - from)] = static_cast<char>(random());
      }
      std::vector<std::int64_t> answered;
      for (std::size_t i = random() % 7; i < seconds.size(); i += 7) {
        if (answer(bytes, seconds[i])) answered.push_back(seconds[i]);
      }
      if (answered.empty()) continue;
      ++answering;
      SCOPED_TRACE(std::string(zone) + ", round " + std::to_string(round));
      expect(bytes, answered, {});
      if (HasFailure()) return;
    }
  }
  std::cout << answering << " changed files answered\n";
}

// --- The host's reading of the file ---------------------------------------

// A zone 14 hours ahead whose file is exactly this large: transitions, all
// to the one type, and the rest in its names.
std::string zone_ahead_of_size(std::size_t size) {
  Zone zone;
  zone.types = {{14 * 3600, 0, 0}};
  zone.names = std::string("+14\0", 4);
  zone.footer = "<+14>-14";
  const std::size_t fixed = zone.bytes().size();
  const std::size_t transitions = (size - fixed) / 9;
  for (std::size_t i = 0; i < transitions; ++i) {
    zone.times.push_back(static_cast<std::int64_t>(i));
    zone.indices.push_back(0);
  }
  zone.names += std::string(size - fixed - 9 * transitions, '\0');
  return zone.bytes();
}

// Without TZ the host reads the file itself, whole, into its buffer, and
// takes its date; a file it cannot take is the C library's.
TEST_F(MadeZone, TheHostReadsTheZoneFileWithoutTZ) {
  const std::int64_t second = 1767261600;  // 2026-01-01 10:00:00 UTC
  const CalendarDate ahead{2026, 1, 2};
  ::unsetenv("TZ");
  ::tzset();
  const std::optional<CalendarDate> machine = c_library_date(second);
  if (same(machine, ahead)) GTEST_SKIP() << "this machine's own zone is on the same date";

  const std::string exact = zone_ahead_of_size(zone_file_capacity);
  const std::string larger = zone_ahead_of_size(zone_file_capacity + 1);
  ASSERT_EQ(exact.size(), zone_file_capacity);
  ASSERT_EQ(larger.size(), zone_file_capacity + 1);
  // The bytes themselves settle the date; only the host refuses the larger.
  ASSERT_TRUE(same(answer(exact, second), ahead));
  ASSERT_TRUE(same(answer(larger, second), ahead));

  struct Case {
    const char* name;
    std::string path;
    bool taken;
  };
  const Case cases[] = {
      {"as_large_as_the_buffer", saved(exact), true},
      {"one_byte_larger", saved(larger), false},
      {"database", std::string(zone_folder) + "/Etc/GMT-14", true},
      {"leap_seconds", std::string(zone_folder) + "/right/Etc/GMT-14", false},
      {"missing", folder_.path() + "/none", false},
      {"a_folder", folder_.path(), false},
      {"endless_device", "/dev/zero", false},
      {"empty_device", "/dev/null", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalDateCache cache(c.path.c_str());
    const CalendarDate got = cache.at(second);
    EXPECT_TRUE(same(got, c.taken ? std::optional<CalendarDate>(ahead) : machine))
        << text(got) << ", machine " << text(machine);
  }

  // TZ set, even empty, is the C library's alone.
  const std::string zone = saved(exact);
  for (const char* tz : {"", "UTC0", ":UTC"}) {
    SCOPED_TRACE(tz);
    ::setenv("TZ", tz, 1);
    LocalDateCache cache(zone.c_str());
    EXPECT_TRUE(same(cache.at(second), CalendarDate{2026, 1, 1})) << text(cache.at(second));
  }
}

}  // namespace
}  // namespace runlatch
