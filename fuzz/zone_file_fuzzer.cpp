// The local date read from a zone file's own bytes against the C library's
// reading of the same bytes: wherever the file's reading gives a date, the
// C library, told to take its rules from that file, gives the same one.
// Any other answer is no answer, which is always allowed.
//
// Input: eight bytes of the second (since 1970, little-endian, signed),
// then the zone file's bytes.
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/zone_file.h"

namespace {

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "the zone file's date and the C library's differ: %s\n", what);
  std::abort();
}

// The bytes in a file of a name not used before, so that the C library
// cannot take it for the file it read last; the file before it goes once
// this one is written.
std::string saved(const std::uint8_t* bytes, std::size_t size) {
  static unsigned long files = 0;
  static std::string last;
  const char* folder = std::getenv("TMPDIR");
  std::string path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                     "/zone_file_fuzzer." + std::to_string(::getpid()) + "." +
                     std::to_string(++files);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) broken("no file for the C library to read");
  if (std::fwrite(bytes, 1, size, file) != size || std::fclose(file) != 0) {
    broken("the file for the C library could not be written");
  }
  if (!last.empty()) std::remove(last.c_str());
  last = path;
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = bits << 8 | data[i];
  std::int64_t second = 0;
  std::memcpy(&second, &bits, sizeof second);
  const std::uint8_t* file = data + 8;
  const std::size_t file_size = size - 8;

  const std::optional<runlatch::CalendarDate> got =
      runlatch::local_date_in_zone_file(file, file_size, second);
  if (!got) return 0;
  if (static_cast<std::int64_t>(static_cast<time_t>(second)) != second) {
    broken("an answer for a second this machine's clock cannot hold");
  }
  // A zone without a file first, so that the C library reads the next one
  // whatever it read before.
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  ::setenv("TZ", saved(file, file_size).c_str(), 1);
  ::tzset();
  const time_t when = static_cast<time_t>(second);
  struct tm local {};
  if (localtime_r(&when, &local) == nullptr) broken("the C library has no date there");
  if (local.tm_year + 1900 != got->year || local.tm_mon + 1 != got->month ||
      local.tm_mday != got->day) {
    std::fprintf(stderr, "at %lld: %d-%02d-%02d, the C library %d-%02d-%02d\n",
                 static_cast<long long>(second), got->year, got->month, got->day,
                 local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    broken("another date");
  }
  return 0;
}
