/*
 * Replaces the program's global operator new and delete, so that tests can count allocations and
 * make large ones fail. Both kinds of new go through allocate, which shares count and refused_from
 * with the functions at the end. A refusal comes out as std::bad_alloc from the plain forms and as
 * null from the nothrow forms.
 */
#include "allocation_count.h"

#include <cstdlib>
#include <limits>
#include <new>

namespace {

std::size_t count = 0;
std::size_t refused_from = std::numeric_limits<std::size_t>::max();

// A refused request is counted too. Size 0 becomes 1 because malloc(0) may return null, which
// would look like a refusal.
void* allocate(std::size_t size) noexcept {
  ++count;
  if (size >= refused_from) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* allocate_or_throw(std::size_t size) {
  void* memory = allocate(size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

}  // namespace

namespace runlatch::testing_memory {

std::size_t allocations() { return count; }

RefuseAllocations::RefuseAllocations(std::size_t size) { refused_from = size; }
RefuseAllocations::~RefuseAllocations() { refused_from = std::numeric_limits<std::size_t>::max(); }

}  // namespace runlatch::testing_memory

void* operator new(std::size_t size) { return allocate_or_throw(size); }
void* operator new[](std::size_t size) { return allocate_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
