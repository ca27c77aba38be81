// The steps of the main program that can fail, each with its own fixed
// number, shown in the location of a run-time error report.
#pragma once

#include <cstdint>

namespace runlatch {

enum class Step : std::uint16_t {
  start_up = 0x0001,
  // ensure_run_log
  ensure_open = 0x0101,
  ensure_close = 0x0102,
  // the lock on the run log, taken once it exists
  lock_run_log = 0x0103,
  // find_run_record
  find_open = 0x0201,
  find_at_end = 0x0202,
  find_read_line = 0x0203,
  find_close = 0x0205,
  // append_run_record
  append_open = 0x0301,
  append_write_date = 0x0303,
  append_write_blank = 0x0304,
  append_write_command = 0x0305,
  append_end_line = 0x0306,
  append_close = 0x0307,
  // launch_command
  launch = 0x0401,
  // the end sequence
  end_close_files = 0x0501,
  // Raised by a host with little memory: a string or object that finds no
  // room, and a divide error or overflow in the program's own steps.
  no_string_space = 0x0601,
  arithmetic_fault = 0x0602,
};

}  // namespace runlatch
