// One FreeDOS machine for the tests of RUNLATCH.EXE: qemu-system-i386 boots
// the FreeDOS kernel from a copy of the boot floppy, with a hard disk C: of
// its own that holds the program, the test programs and the case's batch
// file. What the machine leaves on C: is read back with mtools once it has
// ended. Unlike DOSBox, the kernel checks for Ctrl-C inside its calls,
// raises critical errors from real devices, and the shell is FreeCOM.
#pragma once

#include <string>
#include <vector>

namespace runlatch_freedos_test {

// The date the machines' clock (-rtc) starts on, as the program writes it.
inline constexpr char today[] = "12-24-2026";

struct MachineOptions {
  int time_limit_ms = 20000;
  // Every write to C: fails with EIO (blkdebug), which the kernel raises as
  // a critical error. The batch lines then run in A:\ (where the case
  // copies what it needs from C: first).
  bool failing_writes = false;
  // The host presses Enter on the machine's keyboard this often (qemu's
  // monitor), from the start of the batch to the end; 0: never. The
  // keyboard's own interrupt (IRQ 1) brings the key, whatever the timer
  // does.
  int enter_every_ms = 0;
};

class Machine {
 public:
  // C: made anew, with every DOS test program and OFF.COM (on A: too),
  // which ends the machine at once through the debug-exit port F4h: a
  // power cut.
  Machine();
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  void put(const std::string& name, const std::string& bytes);
  void make_read_only(const std::string& name);
  // A file on C:, or on the boot floppy A: (where a case whose writes to
  // C: fail keeps what its test programs write).
  bool exists(const std::string& name, char drive = 'C') const;
  std::string get(const std::string& name, char drive = 'C') const;  // throws when it is missing

  // Boots the machine, which runs the batch lines (after "@echo off", in
  // C:\) and then ends through A:\OFF.COM; true when it ended through port
  // F4h within the time limit. The limit kills qemu's whole process group.
  bool run(const std::vector<std::string>& lines, const MachineOptions& options = {});
  // The text screen when the last run met its time limit, row by row, for
  // a failure's message.
  std::string screen_at_time_limit() const;

 private:
  // The file on the drive copied to the host's file; false when it is not
  // there.
  bool copy_out(const std::string& name, char drive, const std::string& file) const;
  void put_on(const std::string& image, const std::string& name, const std::string& bytes);

  std::string folder_;
  std::string floppy_;
  std::string disk_;
  std::string timed_out_screen_;
  bool batch_started_ = false;  // in the last run
};

// The text screen that SCREEN.COM wrote: 25 rows of 80 characters.
std::vector<std::string> screen_rows(const std::string& bytes);
// The row of the screen that holds exactly this text (blanks after it), or -1.
int row_of(const std::vector<std::string>& rows, const std::string& text);

}  // namespace runlatch_freedos_test
