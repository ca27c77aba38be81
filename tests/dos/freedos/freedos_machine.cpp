#include "freedos_machine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "dos/emulator.h"

namespace runlatch_freedos_test {
namespace {

using runlatch_dos_test::slurp;

// C: is 65 cylinders of 16 heads and 63 sectors (32 MiB), one FAT16
// partition from sector 63, which mtools reaches at that byte offset.
constexpr long disk_sectors = 65L * 16 * 63;
const std::string partition = "@@32256";

// OFF.COM: mov al,0 / out 0F4h,al / ret. qemu's debug-exit device ends
// the machine at the write, with exit status 1 for the value 0.
const std::string off_program("\xB0\x00\xE6\xF4\xC3", 5);
constexpr int ended_through_port = 1;

// STARTED.COM: mov al,'S' / out 0E9h,al / ret, run by AUTOEXEC.BAT just
// before the case's batch: the byte lands in a file of the host (qemu's
// debug console at port E9h, where nothing else writes), which tells the
// harness that the machine has booted.
const std::string started_program("\xB0\x53\xE6\xE9\xC3", 5);

void spill(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << bytes;
}

// Runs a tool with these arguments and this standard input, its output
// dropped; its exit status.
int run_tool(const std::vector<std::string>& arguments, const std::string& input = "") {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) throw std::runtime_error("pipe");
  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    ::dup2(pipe_ends[0], 0);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipe_ends[0]);
  if (!input.empty() && ::write(pipe_ends[1], input.data(), input.size()) < 0) {
    // The tool reads nothing more; its status says what came of it.
  }
  ::close(pipe_ends[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

void must(const std::vector<std::string>& arguments, const std::string& input = "") {
  if (run_tool(arguments, input) != 0) throw std::runtime_error("failed: " + arguments.at(0));
}

// qemu's monitor, reached through its socket once qemu has made it; what
// it answers is dropped.
class Monitor {
 public:
  explicit Monitor(std::string path) : path_(std::move(path)) {}
  ~Monitor() {
    if (socket_ >= 0) ::close(socket_);
  }
  bool send(const std::string& command) {
    if (socket_ < 0) {
      socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
      if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket_);
        socket_ = -1;
        return false;
      }
    }
    char answer[4096];
    while (::recv(socket_, answer, sizeof answer, 0) > 0) {
    }
    const std::string line = command + "\n";
    return ::send(socket_, line.data(), line.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(line.size());
  }

 private:
  std::string path_;
  int socket_ = -1;
};

}  // namespace

Machine::Machine() {
  std::string pattern = "/tmp/runlatch-freedos-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  folder_ = pattern;
  floppy_ = folder_ + "/a.img";
  disk_ = folder_ + "/c.img";
  spill(floppy_, slurp(RUNLATCH_FREEDOS_IMAGE));
  must({RUNLATCH_FREEDOS_TRUNCATE, "-s", std::to_string(disk_sectors * 512), disk_});
  must({RUNLATCH_FREEDOS_SFDISK, "-q", disk_}, "start=63, type=6\n");
  must({RUNLATCH_FREEDOS_MKFS_FAT, "-F", "16", "--offset=63", "-h", "63", "-g", "16/63", disk_});
  // Every test program of the DOS tests, RUNLATCH.EXE among them.
  std::vector<std::string> copy = {RUNLATCH_FREEDOS_MCOPY, "-i", disk_ + partition};
  if (DIR* programs = ::opendir(RUNLATCH_DOS_PROGRAMS)) {
    while (dirent* entry = ::readdir(programs)) {
      if (entry->d_name[0] != '.')
        copy.push_back(std::string(RUNLATCH_DOS_PROGRAMS) + "/" + entry->d_name);
    }
    ::closedir(programs);
  }
  copy.push_back("::/");
  must(copy);
  put("OFF.COM", off_program);
  put_on(floppy_, "OFF.COM", off_program);
  put_on(floppy_, "STARTED.COM", started_program);
}

Machine::~Machine() {
  std::string command = "rm -rf '" + folder_ + "'";
  if (std::system(command.c_str()) != 0) {
    // Left behind in the temporary folder; nothing depends on it.
  }
}

void Machine::put(const std::string& name, const std::string& bytes) {
  put_on(disk_ + partition, name, bytes);
}

void Machine::put_on(const std::string& image, const std::string& name, const std::string& bytes) {
  const std::string file = folder_ + "/put.tmp";
  spill(file, bytes);
  must({RUNLATCH_FREEDOS_MCOPY, "-o", "-i", image, file, "::" + name});
}

void Machine::make_read_only(const std::string& name) {
  must({RUNLATCH_FREEDOS_MATTRIB, "-i", disk_ + partition, "+r", "::" + name});
}

bool Machine::copy_out(const std::string& name, char drive, const std::string& file) const {
  ::unlink(file.c_str());
  const std::string image = drive == 'A' ? floppy_ : disk_ + partition;
  return run_tool({RUNLATCH_FREEDOS_MCOPY, "-n", "-i", image, "::" + name, file}) == 0;
}

bool Machine::exists(const std::string& name, char drive) const {
  return copy_out(name, drive, folder_ + "/get.tmp");
}

std::string Machine::get(const std::string& name, char drive) const {
  const std::string file = folder_ + "/get.tmp";
  if (!copy_out(name, drive, file))
    throw std::runtime_error(std::string("not on ") + drive + ": " + name);
  return slurp(file);
}

bool Machine::run(const std::vector<std::string>& lines, const MachineOptions& options) {
  // With failing writes the shell must not read C: after the failure: the
  // kernel would then try again to write the buffers it still holds for C:,
  // and ask the system's question. The batch file is read line by line.
  const std::string drive = options.failing_writes ? "A" : "C";
  put_on(options.failing_writes ? floppy_ : disk_ + partition, "CASE.BAT",
         runlatch_dos_test::batch_of(lines));
  put_on(floppy_, "AUTOEXEC.BAT",
         "@echo off\r\n" + drive +
             ":\r\nCD \\\r\nA:\\STARTED.COM\r\nCALL CASE.BAT\r\nA:\\OFF.COM\r\n");

  // C: is a virtio disk, which the BIOS serves to the kernel's INT 13h
  // calls as it would any hard disk. Not an IDE one: on a loaded host the
  // BIOS's IDE driver now and then waited out its whole timeout (32 s) for
  // the disk's status while the kernel probed its disks at boot
  // (" - InitDisk"), and the machine met its limit before the batch began.
  std::string disk_drive = "file=" + disk_ + ",format=raw,if=virtio";
  if (options.failing_writes) {
    const std::string config = folder_ + "/blk.cfg";
    spill(config, "[inject-error]\nevent = \"pwritev\"\nerrno = \"5\"\n");
    disk_drive = "file=blkdebug:" + config + ":" + disk_ + ",format=raw,if=virtio";
  }
  const std::string monitor_socket = folder_ + "/monitor";
  const std::string monitor_option = "unix:" + monitor_socket + ",server=on,wait=off";
  const std::string floppy_drive = "file=" + floppy_ + ",format=raw,if=floppy";
  const std::string started_file = folder_ + "/started";
  const std::string started_chardev = "file,id=started,path=" + started_file;
  const char* argv[] = {
      RUNLATCH_FREEDOS_QEMU, "-accel", "tcg", "-display", "none", "-m", "16", "-boot", "a",
      "-drive", floppy_drive.c_str(), "-drive", disk_drive.c_str(), "-rtc",
      "base=2026-12-24T10:00:00", "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04", "-chardev",
      started_chardev.c_str(), "-device", "isa-debugcon,iobase=0xe9,chardev=started",
      // COM1 is there to be named, and fails: no port behind it.
      "-serial", "none", "-parallel", "none", "-net", "none", "-monitor", monitor_option.c_str(),
      nullptr};

  ::unlink(started_file.c_str());
  pid_t child = runlatch_dos_test::start_emulator(argv);
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(options.time_limit_ms);
  Monitor monitor(monitor_socket);
  auto next_key = clock::now();
  int status = 0;
  batch_started_ = false;
  bool ended = runlatch_dos_test::wait_until(child, deadline, status, [&] {
    if (!batch_started_) {
      struct stat file {};
      batch_started_ = ::stat(started_file.c_str(), &file) == 0 && file.st_size > 0;
    }
    // The keys only once the batch runs: the boot needs none, and a key
    // pressed during it made that wait at InitDisk come more often.
    if (options.enter_every_ms > 0 && batch_started_ && clock::now() >= next_key &&
        monitor.send("sendkey ret")) {
      next_key = clock::now() + std::chrono::milliseconds(options.enter_every_ms);
    }
  });
  timed_out_screen_.clear();
  if (!ended) {
    // The text screen as the limit found it, for the failure's message.
    const std::string dump = folder_ + "/screen.bin";
    ::unlink(dump.c_str());
    if (monitor.send("pmemsave 0xb8000 4000 \"" + dump + "\"")) {
      for (int wait = 0; wait < 100 && timed_out_screen_.size() < 4000; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        struct stat file {};
        if (::stat(dump.c_str(), &file) == 0 && file.st_size == 4000)
          timed_out_screen_ = slurp(dump);
      }
    }
  }
  runlatch_dos_test::end_group(child, ended);
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == ended_through_port;
}

std::string Machine::screen_at_time_limit() const {
  std::string text;
  for (const std::string& row : screen_rows(timed_out_screen_)) {
    std::size_t end = row.find_last_not_of(' ');
    text += (end == std::string::npos ? "" : row.substr(0, end + 1)) + "\n";
  }
  if (text.empty()) return "(the machine ended within its limit)\n";
  if (!batch_started_) text += "(the machine never got to the batch: it did not finish booting)\n";
  return text;
}

std::vector<std::string> screen_rows(const std::string& bytes) {
  std::vector<std::string> rows;
  if (bytes.size() < 80 * 25 * 2) return rows;
  for (int row = 0; row < 25; ++row) {
    std::string text;
    for (int column = 0; column < 80; ++column) text += bytes[(row * 80 + column) * 2];
    rows.push_back(text);
  }
  return rows;
}

int row_of(const std::vector<std::string>& rows, const std::string& text) {
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    if (rows[row] == text + std::string(80 - text.size(), ' ')) return row;
  }
  return -1;
}

}  // namespace runlatch_freedos_test
