#include "platform/posix/password_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace runlatch {
namespace {

// The home folder of one line, "name:password:uid:gid:gecos:home:shell",
// when its user number is `user`.
bool home_of_line(std::string_view line, uid_t user, std::string& home) {
  if (line.empty() || line[0] == '+' || line[0] == '-') return false;
  std::string_view fields[7];
  std::size_t count = 0;
  while (count < 7) {
    std::size_t colon = line.find(':');
    fields[count++] = line.substr(0, colon);
    if (colon == std::string_view::npos) break;
    line.remove_prefix(colon + 1);
  }
  if (count < 6) return false;
  std::string_view number = fields[2];
  if (number.empty() || number.size() > 10) return false;
  unsigned long long value = 0;
  for (char digit : number) {
    if (digit < '0' || digit > '9') return false;
    value = value * 10 + static_cast<unsigned>(digit - '0');
  }
  if (value != static_cast<unsigned long long>(user)) return false;
  home.assign(fields[5].data(), fields[5].size());
  return true;
}

}  // namespace

std::string home_in_password_file(const char* path, uid_t user) {
  int file = ::open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return std::string();
  std::string home;
  std::string pending;  // the part of a line read so far
  char block[4096];
  bool found = false;
  for (;;) {
    ssize_t got = ::read(file, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(file);
      return std::string();
    }
    if (got == 0) break;
    pending.append(block, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      if (home_of_line(std::string_view(pending).substr(start, end - start), user, home)) {
        found = true;
        break;
      }
    }
    if (found) break;
    pending.erase(0, start);
  }
  // The last line may lack its line feed.
  if (!found) home_of_line(pending, user, home);
  ::close(file);
  return home;
}

}  // namespace runlatch
