// What happens around the main program: start-up, the normal end, and the
// report and end after a run-time error.
#pragma once

#include <cstdint>

#include "runtime/messages.h"
#include "runtime/platform.h"
#include "runtime/steps.h"

namespace runlatch {

// Whatever keeps files open registers here, so that every end can close
// them.
class OpenFiles {
 public:
  virtual void close_all_files() = 0;

 protected:
  ~OpenFiles() = default;
};

// The return prompt's pause: long enough that keys already on their way
// when the prompt appeared do not answer it (longer than a typist's
// reaction to a new line of text), too short to be noticed before the
// report is read.
inline constexpr std::uint32_t return_prompt_pause_ms = 500;

// Waits at least that long by the host's clock.
void pause(Platform& platform, std::uint32_t milliseconds);

class RunTime {
 public:
  explicit RunTime(Platform& platform) : platform_(platform) {}

  Platform& platform() { return platform_; }

  void start_run_time();
  void attach_open_files(OpenFiles& files) { files_ = &files; }

  bool output_is_console() const { return output_is_console_; }

  [[noreturn]] void raise_run_time_error(RunTimeError number, Step step);
  [[noreturn]] void end_program();
  [[noreturn]] void fatal_error(FatalMessage message);
  // A string or other object found no memory: run-time error 14. Where
  // the report itself finds none, the program ends at once without it.
  [[noreturn]] void end_for_no_room();

 private:
  [[noreturn]] void end_sequence(bool closing_files);

  Platform& platform_;
  OpenFiles* files_ = nullptr;
  bool output_is_console_ = false;
  bool input_is_console_ = false;
  bool break_saved_ = false;
  bool ending_for_no_room_ = false;
  RunTimeError end_state_{};  // 0 until a run-time error ends the program
};

}  // namespace runlatch
