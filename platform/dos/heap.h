// The program's dynamic storage: the part of its one segment above the
// stack. Blocks are handed out first-fit from an address-ordered free list;
// freed blocks join their free neighbours, and the topmost free block gives
// its room back, so that the heap's top is as low as its live data allows.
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
// Whether the blocks from the heap's start tile it exactly up to its top,
// with every free block among them, in address order.
bool heap_consistent();

}  // namespace runlatch::dos
