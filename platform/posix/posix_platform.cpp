#include "platform/posix/posix_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/random.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#endif

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string_view>

#include "platform/code_page_437.h"
#include "platform/posix/password_file.h"
#include "platform/posix/posix_errors.h"

extern char** environ;

namespace runlatch {
namespace {

void write_all(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t put = ::write(fd, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
}

// The folder that holds the file at the path.
std::string folder_of(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// A flush fails as a write does: EIO a device error, ENOSPC and EDQUOT no
// room (the table's folder_full, a full disk to the core). EINVAL is a
// file, or a file system, that cannot be flushed by its nature.
Failure flush_failure(int error) {
  if (error == 0 || error == EINVAL) return Failure::none;
  return failure_from_errno(error);
}

int flush(int fd, int (*call)(int)) {
  for (;;) {
    if (call(fd) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// A missing file and a missing folder both come back as ENOENT; only the
// folder's absence is a path that cannot be found.
Failure open_failure(const std::string& path, int error) {
  if (error != ENOENT) return failure_from_errno(error);
  std::string folder = folder_of(path);
  struct stat status {};
  if (path.empty() || ::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return Failure::path_not_found;
  }
  return Failure::file_not_found;
}

// Every descriptor of the program's own lies above the standard ones: a
// standard handle closed at start stays closed, so that none of the
// program's writes lands in the log or on the terminal through it, and the
// command finds it closed as well.
int above_standard_handles(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  int error = errno;
  ::close(fd);
  errno = error;
  return moved;
}

// Opens the run log. Only a regular file is taken, a symbolic link followed
// to one included: a FIFO, a device or a socket in its place is refused as
// access is refused. The open never blocks, so a FIFO cannot hold the
// program; a regular file ignores the non-blocking mode.
OpenResult open_log(const std::string& path, int flags, mode_t mode = 0) {
  if (path.empty()) return {no_file, Failure::path_not_found};
  int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
  struct stat status {};
  if (fd < 0) {
    int error = errno;
    // A FIFO without a reader, and a socket, refuse the open itself.
    if (error == ENXIO && ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
      return {no_file, Failure::access_denied};
    }
    return {no_file, open_failure(path, error)};
  }
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return {no_file, Failure::access_denied};
  }
  fd = above_standard_handles(fd);
  if (fd < 0) return {no_file, failure_from_errno(errno)};
  return {fd, Failure::none};
}

// The copy of the program that holds the run log's lock marks it with a
// lock of its open file on one byte far beyond any data, at an offset
// drawn anew for each turn. A copy waiting for the lock reads the mark, and
// so tells copies that take turns from one holder that keeps the lock:
// only the one holder is waited for no longer than the bound. The offset is
// no process id, since copies on other machines that share the log over
// the network have ids of their own that may be the same. A holder that is
// no copy of the program leaves no mark. Where the host has no such locks,
// no mark is seen and the bound counts from the start of the wait.
constexpr off_t holder_marks = off_t{1} << 60;
constexpr off_t holder_mark_span = off_t{1} << 32;

// A mark of its own for each turn: 1 to the span's end.
off_t turn_mark() {
  std::uint32_t drawn = 0;
#ifdef __linux__
  if (::getrandom(&drawn, sizeof drawn, GRND_NONBLOCK) != sizeof drawn) drawn = 0;
#endif
  if (drawn == 0) {
    // Without the kernel's randomness, what tells this turn from others on
    // this and on other machines: the process, the moment, the address.
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t mixed = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15u ^
                          static_cast<std::uint64_t>(now.tv_nsec) ^
                          static_cast<std::uint64_t>(now.tv_sec) << 30 ^
                          reinterpret_cast<std::uintptr_t>(&now);
    drawn = static_cast<std::uint32_t>(mixed ^ mixed >> 32);
  }
  return drawn == 0 ? 1 : static_cast<off_t>(drawn);
}

// The mark is a write lock where the file is open for writing: a test for
// a lock that lockd answers (NFSv3) sees only write locks, whatever the
// test asks for. A file open for reading alone is marked with a read lock,
// which the test below sees elsewhere.
void mark_holder(int fd) {
#ifdef F_OFD_SETLK
  struct flock mark {};
  mark.l_type = F_WRLCK;
  mark.l_whence = SEEK_SET;
  mark.l_start = holder_marks + turn_mark();
  mark.l_len = 1;
  if (::fcntl(fd, F_OFD_SETLK, &mark) != 0 && errno == EBADF) {
    mark.l_type = F_RDLCK;
    ::fcntl(fd, F_OFD_SETLK, &mark);  // without the mark, waiters see no holder
  }
#else
  (void)fd;
#endif
}

// The holder's mark; 0 when there is none.
std::uint64_t marked_holder(int fd) {
#ifdef F_OFD_GETLK
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = holder_marks;
  probe.l_len = holder_mark_span;
  if (::fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return 0;
  // A lock that is no mark, such as one over the whole file, names no one.
  if (probe.l_start < holder_marks) return 0;
  return static_cast<std::uint64_t>(probe.l_start - holder_marks);
#else
  (void)fd;
  return 0;
#endif
}

// How the run log is locked. A file system that keeps flock() locks apart
// from byte-range locks takes an exclusive flock(), which the manual names
// and which other programs take too (flock(1)). Over NFS the server keeps
// every lock as a byte range and a flock() becomes a lock of the whole
// file, which would cover the holder's mark: there the lock is a
// byte-range lock of everything below the marks, which still meets any
// other program's flock() at the server. A mount that keeps byte-range
// locks on the machine alone but sends flock() to the server
// (local_lock=posix) keeps the flock(), which the server arbitrates.
enum class LockKind : std::uint8_t { whole_file, below_marks };

#ifdef __linux__
constexpr decltype(statfs::f_type) nfs_magic = 0x6969;

// The value of one of the options of the mount that holds the open file,
// from /proc/self/mountinfo; empty when it is not there.
std::string mount_option(int fd, std::string_view name) {
  struct stat file {};
  if (::fstat(fd, &file) != 0) return {};
  const std::string device =
      std::to_string(major(file.st_dev)) + ":" + std::to_string(minor(file.st_dev));
  int info = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (info < 0) return {};
  std::string text;
  char block[4096];
  for (ssize_t got; (got = ::read(info, block, sizeof block)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    text.append(block, static_cast<std::size_t>(got));
  }
  ::close(info);
  // Each line: id, parent, major:minor, root, mount point, options,
  // optional fields, "-", type, source, the file system's own options.
  std::string value;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    std::size_t first = line.find(' ');
    std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    std::size_t third = second == std::string_view::npos ? second : line.find(' ', second + 1);
    if (third == std::string_view::npos || line.substr(second + 1, third - second - 1) != device) {
      continue;
    }
    std::size_t dash = line.find(" - ");
    std::size_t last = line.rfind(' ');
    if (dash == std::string_view::npos || last <= dash) continue;
    std::string_view options = line.substr(last + 1);
    for (std::size_t at = 0; at <= options.size();) {
      std::size_t comma = options.find(',', at);
      if (comma == std::string_view::npos) comma = options.size();
      std::string_view option = options.substr(at, comma - at);
      if (option.size() > name.size() && option.substr(0, name.size()) == name &&
          option[name.size()] == '=') {
        value = std::string(option.substr(name.size() + 1));
      }
      at = comma + 1;
    }
    // The last mount of the device is the one that is seen.
  }
  return value;
}
#endif

LockKind lock_kind(int fd) {
#ifdef __linux__
  struct statfs system {};
  if (::fstatfs(fd, &system) == 0 && system.f_type == nfs_magic &&
      mount_option(fd, "local_lock") != "posix") {
    return LockKind::below_marks;
  }
#else
  (void)fd;
#endif
  return LockKind::whole_file;
}

// One try at the lock; 0 when taken, else the error.
int try_lock(int fd, LockKind kind) {
  if (kind == LockKind::whole_file) return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
#ifdef F_OFD_SETLK
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = holder_marks;
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
  // F_SETLK reports a conflicting lock as EACCES or as EAGAIN.
  return errno == EACCES ? EWOULDBLOCK : errno;
#else
  return EOPNOTSUPP;
#endif
}

// The terminal's settings as the key wait found them, put back on every way
// out of the wait: its own end, and a signal that ends the program during
// it, after which the signal goes on to end it as it would have.
struct termios key_wait_saved {};
volatile sig_atomic_t key_wait_restores = 0;

void restore_terminal_and_end(int signal) {
  if (key_wait_restores) ::tcsetattr(STDIN_FILENO, TCSANOW, &key_wait_saved);
  struct sigaction ending {};
  ending.sa_handler = SIG_DFL;
  sigemptyset(&ending.sa_mask);
  ::sigaction(signal, &ending, nullptr);
  ::raise(signal);  // delivered, with its own action, as the handler returns
}

// The signals whose action, left as found, ends the program.
bool ends_by_default(int signal) {
  switch (signal) {
    case SIGKILL:
    case SIGSTOP:
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
      return false;
    default:
      return true;
  }
}

// While the terminal is in the key wait's mode, every signal that would end
// the program at once, and that nothing else catches or ignores, puts the
// terminal back first.
class KeyWaitSignals {
 public:
  KeyWaitSignals() {
    struct sigaction restoring {};
    restoring.sa_handler = restore_terminal_and_end;
    sigfillset(&restoring.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
      struct sigaction found {};
      if (!ends_by_default(signal) || ::sigaction(signal, nullptr, &found) != 0) continue;
      if ((found.sa_flags & SA_SIGINFO) != 0 || found.sa_handler != SIG_DFL) continue;
      if (::sigaction(signal, &restoring, nullptr) == 0) caught_[signal] = true;
    }
  }
  ~KeyWaitSignals() {
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
      if (caught_[signal]) ::sigaction(signal, &plain, nullptr);
    }
  }
  KeyWaitSignals(const KeyWaitSignals&) = delete;
  KeyWaitSignals& operator=(const KeyWaitSignals&) = delete;

 private:
  bool caught_[NSIG] = {};
};

// In place from the key wait's start until its key is read.
std::optional<KeyWaitSignals> key_wait_signals;

// One byte from standard input, waiting for it also when the descriptor is
// in non-blocking mode, as another program may have left the terminal: the
// mode is shared with every other user of the terminal and is not changed.
void read_one_key() {
  char key = 0;
  for (;;) {
    if (::read(STDIN_FILENO, &key, 1) >= 0) return;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return;
    struct pollfd ready = {STDIN_FILENO, POLLIN, 0};
    if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return;
    if ((ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (ready.revents & POLLIN) == 0) {
      return;
    }
  }
}

}  // namespace

// The zone's rules are set at the first conversion that needs the C
// library's (local_date.cpp), not here: most calls need none.
PosixPlatform::PosixPlatform(int argc, char** argv) : argc_(argc), argv_(argv) {}

std::optional<FatalMessage> PosixPlatform::start_up() {
  // A write to a pipe nobody reads would end the program by a signal, with
  // no end sequence and an exit code other than 0; ignored, it is a refused
  // write like any other. The command gets the setting found here.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  broken_pipe_saved_ = ::sigaction(SIGPIPE, &ignore, &saved_broken_pipe_) == 0;
  return std::nullopt;
}

namespace {

// The words Linux users try first. The version line ends as every other
// line of a Linux program does.
constexpr HelpSpelling help_words[] = {
    {"--help", HelpRequest::usage_screen},
    {"-h", HelpRequest::usage_screen},
    {"--version", HelpRequest::version},
};

}  // namespace

HelpSpellings PosixPlatform::help_spellings() {
  return {help_words, sizeof help_words / sizeof help_words[0], "\n"};
}

std::string PosixPlatform::command_line() {
  std::string line;
  for (int i = 1; i < argc_; ++i) {
    if (i > 1) line += ' ';
    line += argv_[i];
  }
  return line;
}

// time() reads the kernel's coarse clock without a system call.
CalendarDate PosixPlatform::today() { return local_date_.at(std::time(nullptr)); }

// The home folder: HOME, or the password database's when HOME is unset or
// empty. The program linked statically reads the password file itself: a
// static C library cannot load the machine's name service modules.
std::string PosixPlatform::run_log_folder() {
  const char* home = std::getenv("HOME");
  std::string folder = home != nullptr ? home : "";
  if (folder.empty()) {
#ifdef RUNLATCH_PASSWORD_FILE
    folder = home_in_password_file(RUNLATCH_PASSWORD_FILE, ::getuid());
#else
    if (const struct passwd* user = ::getpwuid(::getuid())) {
      if (user->pw_dir != nullptr) folder = user->pw_dir;
    }
#endif
  }
  return folder;
}

OpenResult PosixPlatform::open_file(const std::string& path, OpenAccess access) {
  return open_log(path, access == OpenAccess::read_only ? O_RDONLY : O_RDWR);
}

OpenResult PosixPlatform::create_file(const std::string& path) {
  // The run log holds the user's command lines, as a shell history does.
  return open_log(path, O_WRONLY | O_CREAT, 0600);
}

TransferResult PosixPlatform::read_file(FileHandle file, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t got = ::read(static_cast<int>(file), buffer, size);
    if (got >= 0) return {static_cast<std::size_t>(got), Failure::none};
    if (errno != EINTR) return {0, failure_from_errno(errno)};
  }
}

TransferResult PosixPlatform::write_file(FileHandle file, const char* bytes, std::size_t size) {
  std::size_t stored = 0;
  while (stored < size) {
    ssize_t put = ::write(static_cast<int>(file), bytes + stored, size - stored);
    if (put > 0) {
      stored += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    // A full disk or a file grown to its limit stores fewer bytes than asked.
    if (put == 0 || errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;
    return {stored, failure_from_errno(errno)};
  }
  return {stored, Failure::none};
}

SeekResult PosixPlatform::seek_file(FileHandle file, std::uint64_t offset, SeekFrom from) {
  off_t at = ::lseek(static_cast<int>(file), static_cast<off_t>(offset),
                     from == SeekFrom::end ? SEEK_END : SEEK_SET);
  if (at < 0) return {0, failure_from_errno(errno)};
  return {static_cast<std::uint64_t>(at), Failure::none};
}

Failure PosixPlatform::close_file(FileHandle file) {
  // The descriptor is gone whatever close() says, so it is never retried.
  if (::close(static_cast<int>(file)) != 0 && errno != EINTR) return failure_from_errno(errno);
  return Failure::none;
}

// The data of the log, and its size, reach the disk; a log this run made
// is also a new name in its folder, which is flushed in turn. A folder
// that cannot be opened for it (no handle free, or no right to read it)
// goes to the disk with the whole file system that holds the log.
Failure PosixPlatform::commit_file(FileHandle file, const std::string& path, bool created) {
  const int log = static_cast<int>(file);
  if (int error = flush(log, ::fdatasync)) return flush_failure(error);
  if (!created) return Failure::none;
  int folder = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) folder = above_standard_handles(folder);
  if (folder < 0) return flush_failure(flush(log, ::syncfs));
  int error = flush(folder, ::fsync);
  ::close(folder);
  return flush_failure(error);
}

// The same file: the same device and inode.
bool PosixPlatform::is_same_file(FileHandle one, FileHandle other) {
  struct stat first {};
  struct stat second {};
  return ::fstat(static_cast<int>(one), &first) == 0 &&
         ::fstat(static_cast<int>(other), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// Open for reading and writing, although nothing is ever written through
// it: NFSv4 grants an exclusive lock only on a file open for writing. A
// file that may only be read is opened for reading, as before.
OpenResult PosixPlatform::open_lock_file(const std::string& path) {
  OpenResult opened = open_log(path, O_RDWR);
  if (opened.failure == Failure::access_denied || opened.failure == Failure::write_protected) {
    opened = open_log(path, O_RDONLY);
  }
  if (opened.failure == Failure::none) {
    // Asked once for the file, not at every try.
    lock_file_ = static_cast<int>(opened.handle);
    lock_below_marks_ = lock_kind(lock_file_) == LockKind::below_marks;
  }
  return opened;
}

LockAttempt PosixPlatform::try_lock_file(FileHandle file) {
  int fd = static_cast<int>(file);
  const LockKind kind = fd != lock_file_    ? lock_kind(fd)
                        : lock_below_marks_ ? LockKind::below_marks
                                            : LockKind::whole_file;
  for (;;) {
    int error = try_lock(fd, kind);
    if (error == 0) {
      mark_holder(fd);
      return {LockState::locked};
    }
    if (error == EINTR) continue;
    if (error == EWOULDBLOCK) return {LockState::busy, marked_holder(fd)};
    // A file system that cannot lock.
    if (error == ENOLCK || error == EOPNOTSUPP || error == EINVAL) return {LockState::unsupported};
    // An exclusive lock that NFSv4 refuses on a file open for reading alone.
    if (error == EBADF) return {LockState::failed, 0, Failure::access_denied};
    return {LockState::failed, 0, failure_from_errno(error)};
  }
}

// The same file: the same device and inode.
bool PosixPlatform::is_file_at(FileHandle file, const std::string& path) {
  struct stat locked {};
  struct stat named {};
  return ::fstat(static_cast<int>(file), &locked) == 0 && ::stat(path.c_str(), &named) == 0 &&
         locked.st_dev == named.st_dev && locked.st_ino == named.st_ino;
}

// Closing the descriptor gives the lock and its mark back.
void PosixPlatform::close_lock_file(FileHandle file) {
  if (static_cast<int>(file) == lock_file_) lock_file_ = -1;
  ::close(static_cast<int>(file));
}

std::uint64_t PosixPlatform::monotonic_ms() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

// A signal cuts the sleep short; the caller's clock says what is left.
void PosixPlatform::sleep_ms(std::uint32_t milliseconds) {
  struct timespec pause {};
  pause.tv_sec = static_cast<time_t>(milliseconds / 1000);
  pause.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000 * 1000;
  ::nanosleep(&pause, nullptr);
}

bool PosixPlatform::is_console(StandardHandle handle) {
  return ::isatty(handle == StandardHandle::input ? STDIN_FILENO : STDOUT_FILENO) == 1;
}

void PosixPlatform::write_output(std::string_view bytes) {
  write_all(STDOUT_FILENO, bytes.data(), bytes.size());
}

// The terminal that shows the display: standard output when it is one, else
// the controlling terminal, else none.
int PosixPlatform::display() {
  if (display_ != -2) return display_;
  if (::isatty(STDOUT_FILENO) == 1) {
    display_ = STDOUT_FILENO;
  } else {
    display_ = above_standard_handles(::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC));
  }
  return display_;
}

void PosixPlatform::clear_display() {
  static constexpr char home_and_clear[] = "\x1b[H\x1b[2J";
  if (display() >= 0) write_all(display_, home_and_clear, sizeof home_and_clear - 1);
}

void PosixPlatform::write_display(std::string_view bytes) {
  if (display() < 0) return;
  // The terminal shows UTF-8.
  std::string shown;
  for (char byte : bytes) {
    char16_t code = code_page_437_code_point(static_cast<unsigned char>(byte));
    if (code < 0x80) {
      shown += static_cast<char>(code);
    } else if (code < 0x800) {
      shown += static_cast<char>(0xC0 | code >> 6);
      shown += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      shown += static_cast<char>(0xE0 | code >> 12);
      shown += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      shown += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  write_all(display_, shown.data(), shown.size());
}

void PosixPlatform::end_display_line() {
  if (display() >= 0) write_all(display_, "\r\n", 2);
}

void PosixPlatform::prepare_key_wait() {
  struct termios saved {};
  key_wait_terminal_ = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  key_wait_saved = saved;
  key_wait_restores = key_wait_terminal_;
  key_wait_signals.emplace();
  if (key_wait_terminal_) {
    // Any key ends the wait: Ctrl-C, Ctrl-Z and Ctrl-\ are no signals here,
    // and Ctrl-S and Ctrl-Q no flow control (a Ctrl-S taken as flow control
    // would stop the terminal's output and hold the program's last line end).
    struct termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
}

void PosixPlatform::read_key() {
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  read_one_key();
  // A key can send several bytes (an arrow or function key, a letter in
  // UTF-8); what is left of it is dropped with the settings put back, so
  // that it does not reach the shell as typed text.
  if (key_wait_terminal_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &key_wait_saved);
  key_wait_restores = 0;
  key_wait_signals.reset();
}

void PosixPlatform::save_break_setting_and_disable() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  interrupt_saved_ = ::sigaction(SIGINT, &ignore, &saved_interrupt_) == 0;
}

void PosixPlatform::restore_break_setting() {
  if (interrupt_saved_) ::sigaction(SIGINT, &saved_interrupt_, nullptr);
}

bool PosixPlatform::environment_entry(std::size_t index, std::string_view& entry) {
  if (environ == nullptr) return false;
  for (std::size_t i = 0; i < index; ++i) {
    if (environ[i] == nullptr) return false;
  }
  if (environ[index] == nullptr) return false;
  entry = environ[index];
  return true;
}

LaunchOutcome PosixPlatform::run_interpreter(const std::string& path, std::string_view command,
                                             bool) {
  if (path.empty()) return LaunchOutcome::cannot_start;
  std::string text(command);
  char switch_c[] = "-c";
  char* child_argv[] = {const_cast<char*>(path.c_str()), switch_c, text.data(), nullptr};

  // The command runs under the settings found at start: SIGINT (the break
  // key) and SIGPIPE, which the program ignores, go back to default unless
  // they were ignored then.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  if (interrupt_saved_ && saved_interrupt_.sa_handler != SIG_IGN) sigaddset(&defaults, SIGINT);
  if (broken_pipe_saved_ && saved_broken_pipe_.sa_handler != SIG_IGN) sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t child = 0;
  int error = ::posix_spawn(&child, path.c_str(), nullptr, &attributes, child_argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return launch_outcome_from_errno(error);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return LaunchOutcome::finished;
}

void PosixPlatform::exit_process(int code) { ::_exit(code); }

}  // namespace runlatch
