// Preloaded, with the pinned clock, into the programs that some real-process
// tests start, to bring about what a real disk or another program does only
// at moments nobody can choose:
//   FAULT_FDATASYNC=EIO (or ENOSPC, EDQUOT, EINVAL): every fdatasync fails
//     so, and puts nothing on the disk;
//   FAULT_FSYNC=..., FAULT_SYNCFS=...: the same for fsync and syncfs;
//   FAULT_HOLD_AFTER_LOCK=PATH: at the first read after the program took an
//     exclusive lock (flock, or a write lock through fcntl), it makes
//     PATH.held and waits there until PATH exists (20 s at most), so that a
//     test can act while the program holds the lock and reads.
// Without the variables every call is the system's. Nothing else changes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int fault_named(const char* variable) {
  const char* name = std::getenv(variable);
  if (name == nullptr) return 0;
  if (std::strcmp(name, "EIO") == 0) return EIO;
  if (std::strcmp(name, "ENOSPC") == 0) return ENOSPC;
  if (std::strcmp(name, "EDQUOT") == 0) return EDQUOT;
  if (std::strcmp(name, "EINVAL") == 0) return EINVAL;
  return 0;
}

bool locked = false;  // an exclusive lock was taken, and no read held since

void note_lock(long result, bool exclusive) {
  if (result == 0 && exclusive) locked = true;
}

void hold_if_asked() {
  if (!locked) return;
  locked = false;
  static bool held = false;
  const char* release = std::getenv("FAULT_HOLD_AFTER_LOCK");
  if (held || release == nullptr) return;
  held = true;
  const std::string marker = std::string(release) + ".held";
  int made = static_cast<int>(
      ::syscall(SYS_openat, AT_FDCWD, marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  if (made >= 0) ::syscall(SYS_close, made);
  for (int waited_ms = 0; waited_ms < 20000; ++waited_ms) {
    if (::syscall(SYS_faccessat, AT_FDCWD, release, F_OK, 0) == 0) return;
    struct timespec pause = {0, 1000 * 1000};
    ::syscall(SYS_nanosleep, &pause, nullptr);
  }
}

long fcntl_call(int fd, int command, va_list& arguments) {
  void* argument = va_arg(arguments, void*);
  long result = ::syscall(SYS_fcntl, fd, command, argument);
  if (command == F_SETLK || command == F_SETLKW || command == F_OFD_SETLK ||
      command == F_OFD_SETLKW) {
    note_lock(result, static_cast<struct flock*>(argument)->l_type == F_WRLCK);
  }
  return result;
}

}  // namespace

extern "C" {

int fdatasync(int fd) {
  if (int fault = fault_named("FAULT_FDATASYNC")) {
    errno = fault;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

int fsync(int fd) {
  if (int fault = fault_named("FAULT_FSYNC")) {
    errno = fault;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

int syncfs(int fd) {
  if (int fault = fault_named("FAULT_SYNCFS")) {
    errno = fault;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_syncfs, fd));
}

int flock(int fd, int operation) {
  long result = ::syscall(SYS_flock, fd, operation);
  note_lock(result, (operation & LOCK_EX) != 0);
  return static_cast<int>(result);
}

int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  long result = fcntl_call(fd, command, arguments);
  va_end(arguments);
  return static_cast<int>(result);
}

int fcntl64(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  long result = fcntl_call(fd, command, arguments);
  va_end(arguments);
  return static_cast<int>(result);
}

ssize_t read(int fd, void* buffer, size_t size) {
  hold_if_asked();
  return ::syscall(SYS_read, fd, buffer, size);
}

}  // extern "C"
