#include "platform/dos/heap.h"

#include <cstdint>

extern "C" char __heap_start[];

namespace runlatch::dos {
namespace {

// A block starts with its size, header included; a free one also holds the
// next free block. Sizes are multiples of 4, so that headers stay aligned.
struct FreeBlock {
  std::size_t size;
  FreeBlock* next;
};

constexpr std::size_t header = sizeof(std::size_t);
constexpr std::size_t smallest_block = sizeof(FreeBlock);
// The end of the segment, short of its last bytes, so that no word read
// near the end of a block reaches past 64 KiB.
constexpr std::size_t segment_end = 0xFFF0;

char* top = __heap_start;
std::size_t limit = segment_end;
FreeBlock* free_list = nullptr;
// Blocks below this are forgotten (heap_forget_blocks).
char* bottom = __heap_start;
std::size_t scratch = 0;

std::size_t usable_limit() { return limit - scratch; }

std::size_t block_size_for(std::size_t size) {
  std::size_t wanted = (size + header + 3) & ~std::size_t{3};
  return wanted < smallest_block ? smallest_block : wanted;
}

// The topmost free block gives its room back to the heap's top.
void lower_top() {
  FreeBlock** link = &free_list;
  while (*link != nullptr) {
    FreeBlock* block = *link;
    if (reinterpret_cast<char*>(block) + block->size == top) {
      top = reinterpret_cast<char*>(block);
      *link = block->next;
      return;
    }
    link = &block->next;
  }
}

}  // namespace

void* heap_allocate(std::size_t size) {
  if (size > segment_end) return nullptr;
  std::size_t wanted = block_size_for(size);
  for (FreeBlock** link = &free_list; *link != nullptr; link = &(*link)->next) {
    FreeBlock* block = *link;
    if (block->size < wanted) continue;
    if (block->size - wanted >= smallest_block) {
      FreeBlock* rest = reinterpret_cast<FreeBlock*>(reinterpret_cast<char*>(block) + wanted);
      rest->size = block->size - wanted;
      rest->next = block->next;
      *link = rest;
      block->size = wanted;
    } else {
      *link = block->next;
    }
    return reinterpret_cast<char*>(block) + header;
  }
  std::size_t end = usable_limit();
  if (reinterpret_cast<std::uintptr_t>(top) > end ||
      wanted > end - reinterpret_cast<std::uintptr_t>(top)) {
    return nullptr;
  }
  FreeBlock* block = reinterpret_cast<FreeBlock*>(top);
  block->size = wanted;
  top += wanted;
  return reinterpret_cast<char*>(block) + header;
}

void heap_free(void* pointer) {
  if (pointer == nullptr) return;
  if (static_cast<char*>(pointer) < bottom) return;
  FreeBlock* block = reinterpret_cast<FreeBlock*>(static_cast<char*>(pointer) - header);
  FreeBlock* before = nullptr;
  FreeBlock* after = free_list;
  while (after != nullptr && after < block) {
    before = after;
    after = after->next;
  }
  block->next = after;
  if (before != nullptr) {
    before->next = block;
  } else {
    free_list = block;
  }
  if (after != nullptr &&
      reinterpret_cast<char*>(block) + block->size == reinterpret_cast<char*>(after)) {
    block->size += after->size;
    block->next = after->next;
  }
  if (before != nullptr &&
      reinterpret_cast<char*>(before) + before->size == reinterpret_cast<char*>(block)) {
    before->size += block->size;
    before->next = block->next;
    block = before;
  }
  if (reinterpret_cast<char*>(block) + block->size == top) lower_top();
}

std::size_t heap_top() { return reinterpret_cast<std::uintptr_t>(top); }

void set_heap_limit(std::size_t new_limit) {
  limit = new_limit < segment_end ? new_limit : segment_end;
}

std::size_t heap_largest_free() {
  std::size_t largest = 0;
  for (FreeBlock* block = free_list; block != nullptr; block = block->next) {
    if (block->size > largest) largest = block->size;
  }
  std::size_t at_top = heap_top() < usable_limit() ? usable_limit() - heap_top() : 0;
  if (at_top > largest) largest = at_top;
  return largest > header ? largest - header : 0;
}

char* heap_scratch(std::size_t size) {
  heap_give_up_scratch();
  std::size_t wanted = (size + 3) & ~std::size_t{3};
  if (heap_top() > limit || wanted > limit - heap_top()) return nullptr;
  scratch = wanted;
  return reinterpret_cast<char*>(limit - wanted);
}

void heap_give_up_scratch() { scratch = 0; }

std::size_t heap_room_at_top() { return heap_top() < limit ? limit - heap_top() : 0; }

void heap_forget_blocks() {
  free_list = nullptr;
  bottom = top;
}

bool heap_consistent() {
  const char* at = bottom;
  const FreeBlock* next_free = free_list;
  while (at < top) {
    const FreeBlock* block = reinterpret_cast<const FreeBlock*>(at);
    if (block->size < smallest_block || block->size % 4 != 0 ||
        block->size > static_cast<std::size_t>(top - at)) {
      return false;
    }
    if (block == next_free) next_free = next_free->next;
    at += block->size;
  }
  // Every free block met on the way, and none left over.
  return at == top && next_free == nullptr;
}

}  // namespace runlatch::dos
