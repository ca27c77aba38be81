// The home folder as the statically linked program reads it from the
// password file, without the name service.
#include "platform/posix/password_file.h"

#include <gtest/gtest.h>

#include <string>

#include "real_process.h"

namespace {

using runlatch::home_in_password_file;
using runlatch_test::TempFolder;
using runlatch_test::write_file;

// One row of the table: the text of a password file, the user number looked up in it and the home
// folder that must come back. An empty home stands for every way of finding none, be it no
// matching entry, a malformed line or an empty field.
struct Case {
  const char* what;
  std::string file;
  uid_t user;
  std::string home;
};

TEST(PasswordFile, TheHomeOfTheFirstEntryWithTheUserNumber) {
  const std::string root = "root:x:0:0:root:/root:/bin/sh\n";
  // 10024 bytes with its line feed, so the entry placed behind it is found only if reading goes on
  // that far and the long line still counts as one.
  const std::string long_line = "pad:x:7:7:" + std::string(10000, 'g') + ":/pad:/bin/sh\n";
  // clang-format off
  const Case cases[] = {
      {"the first line",                 root + "u:x:1000:1000::/home/u:/bin/sh\n", 0,    "/root"},
      {"a later line",                   root + "u:x:1000:1000::/home/u:/bin/sh\n", 1000, "/home/u"},
      {"the first of two entries",       "a:x:5:5::/one:/bin/sh\nb:x:5:5::/two:/bin/sh\n", 5, "/one"},
      {"a last line without line feed",  root + "u:x:1000:1000::/home/u:/bin/sh", 1000, "/home/u"},
      {"no shell field",                 "u:x:1000:1000::/home/u\n", 1000, "/home/u"},
      {"a line past one read block",     long_line + "u:x:1000:1000::/home/u:/bin/sh\n", 1000, "/home/u"},
      {"the number is a whole field",    "a:x:10000:1::/ten:/bin/sh\nb:x:100:1::/hundred:/bin/sh\n", 100, "/hundred"},
      {"no entry with the number",       root, 1000, ""},
      {"a line with too few fields",     "u:x:1000:1000:/home/u\n", 1000, ""},
      {"a number that is not one",       "u:x:1000x:1000::/home/u:/bin/sh\n", 1000, ""},
      {"an NIS entry names no user",     "+u:x:1000:1000::/nis:/bin/sh\n-v:x:1000:1::/no:/bin/sh\n", 1000, ""},
      {"an empty home field",            "u:x:1000:1000:::/bin/sh\n", 1000, ""},
      {"an empty file",                  "", 0, ""},
  };
  // clang-format on
  TempFolder folder("passwd");
  const std::string path = folder / "passwd";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every row reuses this path, so the old text must be replaced whole: a root line left from
    // the first row would give the empty file's row "/root".
    write_file(path, c.file);
    EXPECT_EQ(home_in_password_file(path.c_str(), c.user), c.home);
  }
  // A file that cannot be opened gives the same empty string as one without the user.
  EXPECT_EQ(home_in_password_file((folder / "missing").c_str(), 0), "");
}

}  // namespace
