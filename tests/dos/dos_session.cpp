/*
 * Runs DOS command lines in DOSBox inside a temporary folder mounted as a drive, and decodes byte
 * records into structures. A Session creates the folder and fills it with the test programs; a
 * caller can add files or change the folder's mode before run, which writes the lines to CASE.BAT,
 * starts the emulator and waits for it within a time limit. Files left in the folder can be read
 * until the Session is destroyed, which removes it. The two parse functions work on bytes alone
 * and need no Session.
 */
#include "dos_session.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "emulator.h"

namespace runlatch_dos_test {
namespace {

constexpr uid_t nobody = 65534;
const char* const programs[] = {"RUNLATCH.EXE", "RECORD.COM",  "SCREEN.COM",  "SEGMENT.COM",
                                "BREAKON.COM",  "STATE.COM",   "CRITERR.COM", "KEYTYPE.COM",
                                "RESSTAT.COM",  "CRITPRB.COM", "KEYPRB.COM",  "NEEDMEM.EXE",
                                "RUNWITH.COM",  "PIXELS.COM",  "CTRLC.COM",   "LAUNCH.COM",
                                "CALLLOG.COM",  "MASKIRQ.COM", "KEYWAIT.COM"};

// Low byte first: 34 12 gives 0x1234. The casts keep bytes from 0x80 up from turning negative, and
// at throws when the word runs past the end.
unsigned word_at(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes.at(at)) |
         static_cast<unsigned>(static_cast<unsigned char>(bytes.at(at + 1))) << 8;
}

// Unlinking first lets a read-only file of the same name be replaced. The inner block closes the
// stream before the mode is set, and chmod applies the mode whatever the umask.
void spill(const std::string& path, const std::string& bytes, int mode) {
  ::unlink(path.c_str());
  {
    std::ofstream out(path, std::ios::binary);
    if (!out) throw std::runtime_error("cannot write " + path);
    out << bytes;
  }
  ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

void remove_tree(const std::string& path) {
  std::string command = "rm -rf '" + path + "'";
  if (std::system(command.c_str()) != 0) {
    // Left behind in the temporary folder; nothing depends on it.
  }
}

}  // namespace

Session::Session() {
  // mkdtemp replaces the X characters in place, so the pattern must be a writable string.
  std::string pattern = "/tmp/runlatch-dos-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  folder_ = pattern;
  // An ordinary user's session must be able to create files here.
  ::chmod(folder_.c_str(), 0777);
  for (const char* name : programs) {
    write(name, slurp(std::string(RUNLATCH_DOS_PROGRAMS) + "/" + name), 0755);
  }
}

// A case may have taken away write permission on the folder, without which an ordinary user could
// not delete its entries.
Session::~Session() {
  ::chmod(folder_.c_str(), 0777);
  remove_tree(folder_);
}

void Session::write(const std::string& name, const std::string& bytes, int mode) {
  spill(folder_ + "/" + name, bytes, mode);
}

bool Session::exists(const std::string& name) const {
  struct stat status {};
  return ::stat((folder_ + "/" + name).c_str(), &status) == 0;
}

std::string Session::read(const std::string& name) const { return slurp(folder_ + "/" + name); }

void Session::make_folder(const std::string& name) {
  ::mkdir((folder_ + "/" + name).c_str(), 0777);
}

void Session::set_folder_mode(int mode) { ::chmod(folder_.c_str(), static_cast<mode_t>(mode)); }

// True only if the emulator ended by itself within the limit with exit code 0.
bool Session::run(const std::vector<std::string>& lines, const SessionOptions& options) {
  write("CASE.BAT", batch_of(lines), 0644);

  const std::string drive(1, options.drive);
  // Placed beside the folder, so it does not appear on the mounted drive.
  const std::string conf = folder_ + ".conf";
  spill(conf,
        "[sdl]\nnosound=true\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
        "[autoexec]\n@echo off\nmount " +
            drive + " \"" + folder_ + "\"\n" + drive + ":\nCALL CASE.BAT\nexit\n",
        0644);

  const char* argv[] = {"dosbox", "-conf", conf.c_str(), "-noconsole", "-exit", nullptr};
  pid_t child = start_emulator(argv, [&options] {
    if (options.unprivileged && ::geteuid() == 0) {
      // The groups go first: once setuid has given up root, they can no longer be changed.
      if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
        ::_exit(126);
      }
    }
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("HOME", "/tmp", 1);
    // The date every case runs on; the clock ten times as fast, which
    // shortens DOSBox's start. The library straight, not the faketime
    // wrapper: the wrapper names a semaphore and a shared memory object by
    // its process number, and one killed at the time limit leaves them
    // behind, so that a later wrapper given the same number cannot start.
    ::setenv("LD_PRELOAD", RUNLATCH_LIBFAKETIME, 1);
    ::setenv("FAKETIME", "@2026-03-04 10:00:00 x10", 1);
  });
  int status = 0;
  bool ended = wait_until(
      child, std::chrono::steady_clock::now() + std::chrono::milliseconds(options.time_limit_ms),
      status);
  end_group(child, ended);
  ::unlink(conf.c_str());
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<Received> parse_received(const std::string& bytes) {
  std::vector<Received> records;
  std::size_t at = 0;
  // Each record starts with bytes 0x5C to 0xFF of a program segment prefix, 164 in all. Offset
  // 0x24 is therefore 0x80 of the prefix, the command tail's count byte; count + 2 takes in that
  // byte and the closing CR.
  constexpr std::size_t prefix_part = 0x100 - 0x5C;
  constexpr std::size_t after_environment = 5;
  while (at + prefix_part + 2 <= bytes.size()) {
    Received record;
    record.first_block = bytes.substr(at, 16);
    record.second_block = bytes.substr(at + 16, 16);
    std::size_t count = static_cast<unsigned char>(bytes[at + 0x24]);
    record.tail = bytes.substr(at + 0x24, count + 2);
    at += prefix_part;
    std::size_t length = word_at(bytes, at);
    at += 2;
    std::string block = bytes.substr(at, length);
    at += length;
    // A record cut short at the end is dropped.
    if (at + after_environment > bytes.size()) break;
    record.break_checking = bytes[at] != 0;
    record.paragraphs = word_at(bytes, at + 3) - word_at(bytes, at + 1);
    at += after_environment;
    std::size_t start = 0;
    // An empty string ends the list: A=1 NUL B=2 NUL NUL gives two entries.
    while (start < block.size() && block[start] != '\0') {
      std::size_t end = block.find('\0', start);
      if (end == std::string::npos) end = block.size();
      record.environment.push_back(block.substr(start, end - start));
      start = end + 1;
    }
    records.push_back(record);
  }
  return records;
}

Screen parse_screen(const std::string& bytes) {
  Screen screen;
  // 80 x 25 cells of two bytes plus the cursor make 4002 bytes; input of another length gives a
  // Screen without rows.
  if (bytes.size() != 80 * 25 * 2 + 2) return screen;
  for (int row = 0; row < 25; ++row) {
    std::string text;
    for (int column = 0; column < 80; ++column) {
      // Character first, then attribute: row 1, column 2 is at byte 164. Attributes of all rows go
      // into one string.
      text += bytes[(row * 80 + column) * 2];
      screen.attributes += bytes[(row * 80 + column) * 2 + 1];
    }
    screen.rows.push_back(text);
  }
  screen.cursor_row = static_cast<unsigned char>(bytes[4000]);
  screen.cursor_column = static_cast<unsigned char>(bytes[4001]);
  return screen;
}

}  // namespace runlatch_dos_test
