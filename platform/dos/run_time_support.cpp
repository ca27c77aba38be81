#include "platform/dos/run_time_support.h"

#include <cstddef>
#include <new>
#include <string>

#include "platform/dos/heap.h"
#include "platform/dos/services.h"
#include "platform/library_throws.h"

namespace runlatch {
namespace dos {
namespace {

NoRoomHandler no_room = nullptr;

}  // namespace
}  // namespace dos

void end_for_no_room() {
  if (dos::no_room != nullptr) dos::no_room();
  // No handler yet (a static constructor): end at once, exit code 0.
  dos::dos(0x4C00);
  __builtin_unreachable();
}

namespace dos {
namespace {

void* allocate_or_end(std::size_t size) {
  void* block = heap_allocate(size);
  if (block == nullptr) end_for_no_room();
  return block;
}

}  // namespace

void set_no_room_handler(NoRoomHandler handler) { no_room = handler; }

}  // namespace dos
}  // namespace runlatch

using runlatch::end_for_no_room;
using runlatch::dos::allocate_or_end;
using runlatch::dos::heap_allocate;
using runlatch::dos::heap_free;

void* operator new(std::size_t size) { return allocate_or_end(size); }
void* operator new[](std::size_t size) { return allocate_or_end(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return heap_allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return heap_allocate(size);
}
void operator delete(void* block) noexcept { heap_free(block); }
void operator delete[](void* block) noexcept { heap_free(block); }
void operator delete(void* block, std::size_t) noexcept { heap_free(block); }
void operator delete[](void* block, std::size_t) noexcept { heap_free(block); }

namespace std {

const nothrow_t nothrow{};

}  // namespace std

extern "C" {

// Static objects are never destroyed: the program ends through DOS, which
// takes its memory back whole.
void* __dso_handle = nullptr;
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }

// Reached only if DOS did not end the program: end it now.
void abort() {
  runlatch::dos::dos(0x4C00);
  __builtin_unreachable();
}
void __cxa_pure_virtual() { abort(); }

}  // extern "C"
