// What a program over a C library needs of a C++ run time beyond it (the
// Linux and Windows programs): operator new and delete over malloc and
// free, the helpers the standard library calls where it would throw, and
// the string class. A string that finds no memory ends the program with
// its report, "Out of string space", never by an exception nobody catches.
#pragma once

namespace runlatch {

class RunTime;

// From now on, memory that cannot be had ends the program through this run
// time's report; before, it ends the program at once.
void end_for_no_room_through(RunTime& run_time);

}  // namespace runlatch
