#include "platform/posix/zone_file.h"

namespace runlatch {
namespace {

// The layout of the file: a header, a block of 32-bit data, a second header
// and a block of 64-bit data, then a footer, "\n" + a rule as TZ takes it +
// "\n". Every number is big-endian.
constexpr std::size_t header_size = 44;

// Seconds farther from 1970 than this (about 8.9 million years) get no
// answer: the local second and the year stay far inside their types.
constexpr std::int64_t farthest_second = std::int64_t{1} << 48;

class Bytes {
 public:
  Bytes(const unsigned char* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
  bool holds(std::uint64_t at, std::uint64_t count) const {
    return at <= size_ && count <= size_ - at;
  }
  unsigned char byte(std::size_t at) const { return bytes_[at]; }
  std::uint32_t u32(std::size_t at) const {
    return std::uint32_t{bytes_[at]} << 24 | std::uint32_t{bytes_[at + 1]} << 16 |
           std::uint32_t{bytes_[at + 2]} << 8 | std::uint32_t{bytes_[at + 3]};
  }
  std::int32_t i32(std::size_t at) const { return static_cast<std::int32_t>(u32(at)); }
  std::int64_t i64(std::size_t at) const {
    return static_cast<std::int64_t>(std::uint64_t{u32(at)} << 32 | u32(at + 4));
  }
  std::size_t size() const { return size_; }

 private:
  const unsigned char* bytes_;
  std::size_t size_;
};

struct Counts {
  std::uint32_t isut, isstd, leap, time, type, chars;
};

// A header at the position: its version byte, or 0 for no header there.
char header_at(const Bytes& file, std::size_t at, Counts& counts) {
  if (!file.holds(at, header_size)) return 0;
  if (file.byte(at) != 'T' || file.byte(at + 1) != 'Z' || file.byte(at + 2) != 'i' ||
      file.byte(at + 3) != 'f') {
    return 0;
  }
  const std::size_t first = at + 20;
  counts = {file.u32(first),      file.u32(first + 4),  file.u32(first + 8),
            file.u32(first + 12), file.u32(first + 16), file.u32(first + 20)};
  return static_cast<char>(file.byte(at + 4));
}

// The size of a data block with transition times and leap second
// occurrences of this many bytes.
std::uint64_t block_size(const Counts& counts, std::uint64_t time_size) {
  return counts.time * (time_size + 1) + counts.type * std::uint64_t{6} + counts.chars +
         counts.leap * (time_size + 4) + counts.isstd + counts.isut;
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// From `least` to `most` digits into value, and no digit after them.
bool digits(const char*& at, const char* end, int least, int most, int& value) {
  int count = 0;
  value = 0;
  while (at != end && is_digit(*at) && count < most) {
    value = value * 10 + (*at - '0');
    ++at;
    ++count;
  }
  return count >= least && (at == end || !is_digit(*at));
}

// A rule of standard time alone, "UTC0", "IST-5:30", "<+0545>-5:45": a
// name, then an offset west of Greenwich, [+-]hh[:mm[:ss]], with nothing
// after it (a summer time would follow). Anything else is no answer.
std::optional<std::int32_t> standard_time_offset(const char* at, const char* end) {
  if (at != end && *at == '<') {
    const char* name = ++at;
    while (at != end && (is_letter(*at) || is_digit(*at) || *at == '+' || *at == '-')) ++at;
    if (at - name < 3 || at == end || *at != '>') return std::nullopt;
    ++at;
  } else {
    const char* name = at;
    while (at != end && is_letter(*at)) ++at;
    if (at - name < 3) return std::nullopt;
  }
  int sign = 1;
  if (at != end && (*at == '+' || *at == '-')) sign = *at++ == '-' ? -1 : 1;
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  if (!digits(at, end, 1, 2, hours) || hours > 24) return std::nullopt;
  if (at != end && *at == ':') {
    ++at;
    if (!digits(at, end, 2, 2, minutes) || minutes > 59) return std::nullopt;
    if (at != end && *at == ':') {
      ++at;
      if (!digits(at, end, 2, 2, seconds) || seconds > 59) return std::nullopt;
    }
  }
  if (at != end) return std::nullopt;
  return static_cast<std::int32_t>(-sign * (hours * 3600 + minutes * 60 + seconds));
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The proleptic Gregorian date of a day counted from 1970-01-01.
CalendarDate date_of_day(std::int64_t day) {
  day += 719468;  // from 0000-03-01
  const std::int64_t era = floor_div(day, 146097);
  const std::int64_t of_era = day - era * 146097;
  const std::int64_t year_of_era =
      (of_era - of_era / 1460 + of_era / 36524 - of_era / 146096) / 365;
  const std::int64_t of_year = of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t month_from_march = (5 * of_year + 2) / 153;
  const int day_of_month = static_cast<int>(of_year - (153 * month_from_march + 2) / 5 + 1);
  const int month =
      static_cast<int>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return {static_cast<int>(year), month, day_of_month};
}

}  // namespace

std::optional<CalendarDate> local_date_in_zone_file(const unsigned char* bytes, std::size_t size,
                                                    std::int64_t second) {
  if (second > farthest_second || second < -farthest_second) return std::nullopt;
  const Bytes file(bytes, size);

  // The first header, whose 32-bit block is skipped; then the second.
  Counts old{};
  const char version = header_at(file, 0, old);
  if (version != '2' && version != '3' && version != '4') return std::nullopt;
  if (old.leap != 0) return std::nullopt;
  // The C library refuses the whole file when this header counts more
  // flags than types, although it skips the block.
  if (old.isstd > old.type || old.isut > old.type) return std::nullopt;
  const std::uint64_t second_header = header_size + block_size(old, 4);
  if (!file.holds(second_header, 0)) return std::nullopt;
  Counts counts{};
  if (header_at(file, second_header, counts) != version) return std::nullopt;
  if (counts.leap != 0 || counts.type == 0 || counts.type > 256 || counts.chars == 0) {
    return std::nullopt;
  }
  if ((counts.isstd != 0 && counts.isstd != counts.type) ||
      (counts.isut != 0 && counts.isut != counts.type)) {
    return std::nullopt;
  }
  const std::uint64_t data = second_header + header_size;
  const std::uint64_t footer = data + block_size(counts, 8);
  if (!file.holds(data, footer - data)) return std::nullopt;

  const std::size_t times = data;
  const std::size_t indices = times + std::size_t{counts.time} * 8;
  const std::size_t types = indices + counts.time;
  const std::size_t isstd =
      types + std::size_t{counts.type} * 6 + counts.chars + std::size_t{counts.leap} * 12;
  const std::size_t isut = isstd + counts.isstd;

  for (std::uint32_t i = 0; i < counts.time; ++i) {
    if (file.byte(indices + i) >= counts.type) return std::nullopt;
    if (i > 0 && file.i64(times + 8 * i) <= file.i64(times + 8 * (i - 1))) return std::nullopt;
  }
  for (std::uint32_t i = 0; i < counts.type; ++i) {
    const std::size_t type = types + 6 * std::size_t{i};
    if (file.i32(type) == INT32_MIN || file.byte(type + 4) > 1 ||
        file.byte(type + 5) >= counts.chars) {
      return std::nullopt;
    }
    const unsigned char standard = counts.isstd != 0 ? file.byte(isstd + i) : 0;
    const unsigned char universal = counts.isut != 0 ? file.byte(isut + i) : 0;
    if (standard > 1 || universal > 1 || (universal == 1 && standard == 0)) return std::nullopt;
  }

  // The footer ends the file: a newline, the rule, a newline.
  if (!file.holds(footer, 2) || file.byte(footer) != '\n' || file.byte(size - 1) != '\n') {
    return std::nullopt;
  }
  const char* rule = reinterpret_cast<const char*>(bytes) + footer + 1;
  const char* rule_end = reinterpret_cast<const char*>(bytes) + size - 1;
  for (const char* at = rule; at != rule_end; ++at) {
    if (*at == '\n' || *at == '\0') return std::nullopt;
  }

  auto type_offset = [&](std::size_t index) { return file.i32(types + 6 * index); };
  auto type_is_summer = [&](std::size_t index) { return file.byte(types + 6 * index + 4) != 0; };

  std::int32_t offset = 0;
  if (counts.time == 0 || second < file.i64(times)) {
    // Before the first transition time type 0 rules; the C library takes
    // the first type of standard time, the same one only when type 0 is.
    if (type_is_summer(0)) return std::nullopt;
    offset = type_offset(0);
    if (counts.time == 0) {
      // With no transition at all the footer might be read as ruling too:
      // both must say the same.
      std::optional<std::int32_t> standard = standard_time_offset(rule, rule_end);
      if (!standard || *standard != offset) return std::nullopt;
    }
  } else if (second >= file.i64(times + 8 * (std::size_t{counts.time} - 1))) {
    // From the last transition on, the footer's rule.
    std::optional<std::int32_t> standard = standard_time_offset(rule, rule_end);
    if (!standard) return std::nullopt;
    offset = *standard;
  } else {
    // The last transition at or before the second: times[low] <= second <
    // times[high].
    std::size_t low = 0;
    std::size_t high = counts.time - 1;
    while (high - low > 1) {
      const std::size_t middle = low + (high - low) / 2;
      if (file.i64(times + 8 * middle) <= second) {
        low = middle;
      } else {
        high = middle;
      }
    }
    offset = type_offset(file.byte(indices + low));
  }
  return date_of_day(floor_div(second + offset, 86400));
}

}  // namespace runlatch
