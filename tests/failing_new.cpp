// The unit tests' operator new, which fails when told to (failing_new.h). Every form without an
// alignment is defined here on malloc and free, so that a block never meets a delete of another
// allocator's, AddressSanitizer's included; the aligned forms stay the library's.

#include "failing_new.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

long countdown = 0;
bool failed = false;

// A block of `size` bytes, or null when this allocation is the one to fail or malloc has none.
void* TryAllocate(std::size_t size) noexcept {
  if (countdown > 0 && --countdown == 0) {
    failed = true;
    return nullptr;
  }
  return std::malloc(size == 0 ? 1 : size);
}

void* Allocate(std::size_t size) {
  if (void* block = TryAllocate(size)) return block;
  throw std::bad_alloc();
}

}  // namespace

void failing_new::FailAt(long n) {
  countdown = n;
  failed = false;
}

bool failing_new::Failed() { return failed; }

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t& /*unused*/) noexcept {
  return TryAllocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t& /*unused*/) noexcept {
  return TryAllocate(size);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t /*size*/) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t /*size*/) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t& /*unused*/) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t& /*unused*/) noexcept { std::free(block); }
