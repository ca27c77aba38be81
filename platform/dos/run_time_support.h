// What the C++ code needs of a run time, and nothing more: the memory
// functions, operator new and delete over the program's heap, the helpers
// the standard library calls where it would throw, and the string class.
#pragma once

namespace runlatch {

// Ends the program as a string that finds no room does: through the
// handler below.
[[noreturn]] void end_for_no_room();

namespace dos {

// Called when a string or other object finds no room; it must end the
// program and never return.
using NoRoomHandler = void (*)();
void set_no_room_handler(NoRoomHandler handler);

}  // namespace dos
}  // namespace runlatch
