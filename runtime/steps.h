// The steps of the main program that can fail, each with its own fixed
// number, shown in the location of a run-time error report.
#pragma once

#include <cstddef>
#include <cstdint>

namespace runlatch {

// Every step once, as STEP(name, number): the enumeration and the check
// below are both made from this list, so a step added to one is in the
// other.
#define RUNLATCH_STEPS(STEP)                                               \
  STEP(start_up, 0x0001)                                                   \
  /* ensure_run_log */                                                     \
  STEP(ensure_open, 0x0101)                                                \
  STEP(ensure_close, 0x0102)                                               \
  /* the lock on the run log, taken once it exists */                      \
  STEP(lock_run_log, 0x0103)                                               \
  /* find_run_record */                                                    \
  STEP(find_open, 0x0201)                                                  \
  STEP(find_at_end, 0x0202)                                                \
  STEP(find_read_line, 0x0203)                                             \
  STEP(find_close, 0x0205)                                                 \
  /* append_run_record */                                                  \
  STEP(append_open, 0x0301)                                                \
  STEP(append_write_date, 0x0303)                                          \
  STEP(append_write_blank, 0x0304)                                         \
  STEP(append_write_command, 0x0305)                                       \
  STEP(append_end_line, 0x0306)                                            \
  STEP(append_close, 0x0307)                                               \
  /* launch_command */                                                     \
  STEP(launch, 0x0401)                                                     \
  /* the end sequence */                                                   \
  STEP(end_close_files, 0x0501)                                            \
  /* Raised by a host with little memory: a string or object that finds no \
     room, and a divide error or overflow in the program's own steps. */   \
  STEP(no_string_space, 0x0601)                                            \
  STEP(arithmetic_fault, 0x0602)

enum class Step : std::uint16_t {
#define RUNLATCH_STEP_ENUMERATOR(name, number) name = number,
  RUNLATCH_STEPS(RUNLATCH_STEP_ENUMERATOR)
#undef RUNLATCH_STEP_ENUMERATOR
};

// Whether the numbers are all different and none is 0.
constexpr bool step_numbers_distinct(const std::uint16_t* numbers, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (numbers[i] == 0) return false;
    for (std::size_t k = 0; k < i; ++k) {
      if (numbers[k] == numbers[i]) return false;
    }
  }
  return true;
}

// A report names the step that failed by its number alone.
constexpr bool every_step_has_its_own_number() {
  constexpr std::uint16_t numbers[] = {
#define RUNLATCH_STEP_NUMBER(name, number) static_cast<std::uint16_t>(Step::name),
      RUNLATCH_STEPS(RUNLATCH_STEP_NUMBER)
#undef RUNLATCH_STEP_NUMBER
  };
  return step_numbers_distinct(numbers, sizeof numbers / sizeof numbers[0]);
}
static_assert(every_step_has_its_own_number(),
              "two steps share a number, or a step has the number 0");

}  // namespace runlatch
