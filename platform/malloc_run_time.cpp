#include "platform/malloc_run_time.h"

#include <cstdlib>
#include <new>

#include "platform/library_throws.h"
#include "runtime/run_time.h"

namespace runlatch {
namespace {

RunTime* run_time_in_use = nullptr;

// malloc(0) may give no block at all, which is no lack of memory.
void* allocate(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }

void* allocate_or_end(std::size_t size) {
  void* block = allocate(size);
  if (block == nullptr) end_for_no_room();
  return block;
}

}  // namespace

void end_for_no_room_through(RunTime& run_time) { run_time_in_use = &run_time; }

void end_for_no_room() {
  if (run_time_in_use != nullptr) run_time_in_use->end_for_no_room();
  // No run time yet (a static constructor): end at once.
  std::_Exit(0);
}

}  // namespace runlatch

void* operator new(std::size_t size) { return runlatch::allocate_or_end(size); }
void* operator new[](std::size_t size) { return runlatch::allocate_or_end(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return runlatch::allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return runlatch::allocate(size);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
