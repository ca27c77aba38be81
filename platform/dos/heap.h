// The program's dynamic storage: the part of its one segment above the
// code that runs only before a launch. Blocks are handed out first-fit from
// an address-ordered free list; freed blocks join their free neighbours,
// and the topmost free block gives its room back, so that the heap's top is
// as low as its live data allows.
#pragma once

#include <cstddef>

namespace runlatch::dos {

void* heap_allocate(std::size_t size);
void heap_free(void* block);

// The first offset above every live block: the memory from here on may be
// lent to another program.
std::size_t heap_top();
// Where the heap may grow to, lowered when the program's memory block is
// smaller than its segment.
void set_heap_limit(std::size_t limit);
// The bytes that one more allocation could get at most.
std::size_t heap_largest_free();
// Room for a short-lived copy at the far end of the heap's free room,
// which allocations keep clear of until it is given up; null when the
// room is smaller.
char* heap_scratch(std::size_t size);
// The free room above the heap's top, where such a copy goes.
std::size_t heap_room_at_top();
void heap_give_up_scratch();
// Every block handed out so far is forgotten: its memory was lent to a
// command, which may have written over it. A later free of one of them
// does nothing, and new blocks come from above them.
void heap_forget_blocks();
// Whether the blocks from the heap's start tile it exactly up to its top,
// with every free block among them, in address order.
bool heap_consistent();

}  // namespace runlatch::dos
