// Preloaded, with the pinned clock, into the program by the test of memory
// that runs out: with FAULT_MALLOC_FROM=N, the Nth memory allocation
// counted from the program's start (malloc, calloc or realloc), and every
// one after it, finds no memory. In the program only: the variable and
// this library are gone from its environment before it starts another.
// Without the variable every allocation is the C library's. A library of
// its own, since it stands in for the allocator, which the sanitizers'
// runtime must own wherever the other preloaded faults are used.
#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

// Allocations made so far, and the first that fails (0: none fails).
unsigned long allocations = 0;
unsigned long failing_from = 0;

bool allocation_fails() {
  ++allocations;
  if (failing_from == 0 || allocations < failing_from) return false;
  errno = ENOMEM;
  return true;
}

// LD_PRELOAD without this library.
std::string preload_without(const std::string& entries, const std::string& own) {
  std::string kept;
  std::size_t start = 0;
  while (start <= entries.size()) {
    std::size_t end = entries.find_first_of(": ", start);
    if (end == std::string::npos) end = entries.size();
    std::string entry = entries.substr(start, end - start);
    if (!entry.empty() && entry != own) kept += (kept.empty() ? "" : ":") + entry;
    start = end + 1;
  }
  return kept;
}

__attribute__((constructor)) void read_the_allocation_fault() {
  const char* from = std::getenv("FAULT_MALLOC_FROM");
  if (from == nullptr) return;
  const unsigned long first_failing = std::strtoul(from, nullptr, 10);
  // The command's shell gets neither: a program of another processor (the
  // arm64 tests) starts this machine's shell, which could not load it.
  ::unsetenv("FAULT_MALLOC_FROM");
  Dl_info own{};
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload != nullptr && ::dladdr(reinterpret_cast<void*>(&allocation_fails), &own) != 0 &&
      own.dli_fname != nullptr) {
    ::setenv("LD_PRELOAD", preload_without(preload, own.dli_fname).c_str(), 1);
  }
  // What the set-up took is not counted.
  allocations = 0;
  failing_from = first_failing;
}

}  // namespace

extern "C" {

// The C library's own allocator, under the names it keeps for programs
// that bring their own.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);

void* malloc(size_t size) { return allocation_fails() ? nullptr : __libc_malloc(size); }

void* calloc(size_t count, size_t size) {
  return allocation_fails() ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) {
  return allocation_fails() ? nullptr : __libc_realloc(block, size);
}

}  // extern "C"
