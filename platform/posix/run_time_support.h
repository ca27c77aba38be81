// What the program needs of a C++ run time beyond the C library, built
// without exceptions: operator new and delete over malloc and free, the
// helpers the standard library calls where it would throw, and the string
// class. A string that finds no memory ends the program with its report.
#pragma once

namespace runlatch {

class RunTime;

namespace posix {

// From now on, memory that cannot be had ends the program through this run
// time's report; before, it ends the program at once.
void end_through(RunTime& run_time);

}  // namespace posix
}  // namespace runlatch
