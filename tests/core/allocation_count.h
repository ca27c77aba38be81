// The test program's own operator new: it counts every allocation, and can
// be told to refuse the large ones, as a machine short of memory would.
#pragma once

#include <cstddef>

namespace runlatch::testing_memory {

// Allocations made through operator new since the program started.
std::size_t allocations();

// While one lives, every allocation of at least `size` bytes fails.
class RefuseAllocations {
 public:
  explicit RefuseAllocations(std::size_t size);
  ~RefuseAllocations();
  RefuseAllocations(const RefuseAllocations&) = delete;
  RefuseAllocations& operator=(const RefuseAllocations&) = delete;
};

}  // namespace runlatch::testing_memory
