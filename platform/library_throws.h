// For a program built without exceptions: the helpers that the standard
// library's headers call where they would throw (a string that cannot
// grow, a position past its end), and the members of the string class that
// the headers declare extern. Neither failure can be recovered from; each
// ends the program as a string that finds no room does. Included by one
// file of each such program, which defines end_for_no_room.
#pragma once
#include <string>

namespace runlatch {

// Ends the program for a string or other object that found no memory; it
// never returns.
[[noreturn]] void end_for_no_room();

}  // namespace runlatch

namespace std {

void __throw_bad_alloc() { runlatch::end_for_no_room(); }
void __throw_bad_array_new_length() { runlatch::end_for_no_room(); }
void __throw_length_error(const char*) { runlatch::end_for_no_room(); }
void __throw_logic_error(const char*) { runlatch::end_for_no_room(); }
void __throw_out_of_range(const char*) { runlatch::end_for_no_room(); }
void __throw_out_of_range_fmt(const char*, ...) { runlatch::end_for_no_room(); }

template class __cxx11::basic_string<char>;

}  // namespace std
