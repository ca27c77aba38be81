// Preloaded by wine.sh into the tests of the HostFlush fixture (it matches
// that name) and every wine process they start (a Linux library, built
// with the machine's own compiler): what a Windows flush becomes on the
// host. Each fsync and fdatasync is noted, with the path of
// its file, as one line of the trace named by RUNLATCH_SYNC_TRACE; one of a
// file within a folder named fail-sync-EIO or fail-sync-ENOSPC fails with
// that error, having put nothing on the disk, as a failing disk answers.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The call noted, and the error it is to fail with (0: none).
int note(const char* call, int fd) {
  char link[64];
  char path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, path, sizeof path - 1);
  path[length > 0 ? length : 0] = '\0';
  if (const char* trace = std::getenv("RUNLATCH_SYNC_TRACE")) {
    int out = open(trace, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (out >= 0) {
      char line[4200];
      int size = std::snprintf(line, sizeof line, "%s %s\n", call, path);
      // One write, so that lines of processes side by side never mix.
      if (size > 0 && write(out, line, static_cast<std::size_t>(size)) < 0) {
      }
      close(out);
    }
  }
  if (std::strstr(path, "/fail-sync-EIO/") != nullptr) return EIO;
  if (std::strstr(path, "/fail-sync-ENOSPC/") != nullptr) return ENOSPC;
  return 0;
}

template <typename Call>
Call next(const char* name) {
  return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
  if (int error = note("fsync", fd)) {
    errno = error;
    return -1;
  }
  static auto real = next<int (*)(int)>("fsync");
  return real(fd);
}

extern "C" int fdatasync(int fd) {
  if (int error = note("fdatasync", fd)) {
    errno = error;
    return -1;
  }
  static auto real = next<int (*)(int)>("fdatasync");
  return real(fd);
}
