// The process's memory policy, compiled into main.cpp's object: main.cpp includes this header,
// and no other file of the program does. Its definitions are not inline, so a second includer is
// a link error (each symbol defined twice), not a silent second copy. The policy's unit test is
// the one other includer, in a test program of its own.
//
// Three jobs, which share this file because each acts on the whole process and must exist once
// in a program, and because the operators call the new handler that the reserve sets:
// - the heap's settings (KeepFreedMemory): memory freed by one menu cycle is kept for the next;
// - the reserve (Reserve): memory set aside, so that running out of memory can still be thrown
//   as std::bad_alloc and said;
// - built with CLASSQUERY_POOL, every replaceable form of operator new and delete, which <new>
//   declares: a block aligned to the pool's alignment or less is the pool's (Pool.h), one aligned
//   more strictly comes from posix_memalign.

#ifndef CLASSQUERY_MEMORYPOLICY_H_
#define CLASSQUERY_MEMORYPOLICY_H_

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <new>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#ifdef CLASSQUERY_POOL
#include "Pool.h"
#endif

namespace memory {

// Enough for libstdc++ to make one std::bad_alloc and unwind.
constexpr std::size_t kReserveSize = std::size_t{16} * 1024;

// Every menu cycle copies the whole catalogue and frees the copy again. Left to itself, glibc
// gives every block above its mmap threshold a mapping of its own, and unmaps it when it is
// freed; it also gives the top of the heap back to the system. Each cycle would then fault its
// pages in anew. The threshold grows with the blocks freed, but only to 32 MiB on 64-bit targets
// and 512 KiB on 32-bit ones, and a large catalogue's department lists are larger. So every block
// is served from the heap, and freed memory is kept: the next cycle reuses the same pages. (When
// the heap cannot grow, glibc still maps memory.)
void KeepFreedMemory() {
#ifdef __GLIBC__
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
#endif
}

// While a Reserve lives, kReserveSize bytes are set aside, and when memory runs out the new
// handler gives them back to the heap just before std::bad_alloc is thrown.
class Reserve {
 public:
  Reserve();
  ~Reserve();
  Reserve(const Reserve&) = delete;
  Reserve& operator=(const Reserve&) = delete;

  // False when there was no memory for it, or it has been given back.
  static bool Held();
};

namespace {

// Out of memory must reach main as std::bad_alloc, and throwing it takes memory: libstdc++
// allocates the exception on the heap, and the emergency pool it falls back on is allocated at
// start-up, so there is none when the limit left no room for it. So the new handler gives the
// reserve back to the heap just before the exception is made.
char* reserved = nullptr;

void GiveBackReserve() {
  std::free(reserved);
  reserved = nullptr;
  throw std::bad_alloc();
}

}  // namespace

Reserve::Reserve() {
  reserved = static_cast<char*>(std::malloc(kReserveSize));
  if (reserved != nullptr) std::set_new_handler(GiveBackReserve);
}

Reserve::~Reserve() {
  std::set_new_handler(nullptr);
  std::free(reserved);
  reserved = nullptr;
}

bool Reserve::Held() { return reserved != nullptr; }

#ifdef CLASSQUERY_POOL
namespace {

// As operator new must: while `attempt` gives no block, the new handler runs, or std::bad_alloc
// is thrown when there is none.
template <typename Attempt>
void* UntilAllocated(Attempt attempt) {
  for (;;) {
    if (void* block = attempt()) return block;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* Allocate(std::size_t size) {
  return UntilAllocated([size] { return pool::TryAllocate(size); });
}

// A block aligned more strictly than the pool's comes from posix_memalign, with no header; its
// operator delete is told the same alignment.
void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  const auto bytes = static_cast<std::size_t>(alignment);
  if (bytes <= pool::kAlignment) return Allocate(size);
  return UntilAllocated([size, bytes] {
    void* block = nullptr;
    return posix_memalign(&block, bytes, size) == 0 ? block : nullptr;
  });
}

void FreeAligned(void* block, std::align_val_t alignment) {
  if (static_cast<std::size_t>(alignment) <= pool::kAlignment) {
    pool::Free(block);
  } else {
    std::free(block);
  }
}

template <typename Allocation>
void* OrNull(Allocation allocate) noexcept {
  try {
    return allocate();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace
#endif  // CLASSQUERY_POOL

}  // namespace memory

#ifdef CLASSQUERY_POOL
// Every form is kept out of line. valgrind's memcheck replaces each form that a call reaches out
// of line with its own allocator; a form inlined into a caller would hand memcheck a block of the
// pool's, or give the pool one of memcheck's.
[[gnu::noinline]] void* operator new(std::size_t size) { return memory::Allocate(size); }
[[gnu::noinline]] void* operator new[](std::size_t size) { return memory::Allocate(size); }
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t& /*unused*/) noexcept {
  return memory::OrNull([size] { return memory::Allocate(size); });
}
[[gnu::noinline]] void* operator new[](std::size_t size,
                                       const std::nothrow_t& /*unused*/) noexcept {
  return memory::OrNull([size] { return memory::Allocate(size); });
}
[[gnu::noinline]] void* operator new(std::size_t size, std::align_val_t alignment) {
  return memory::AllocateAligned(size, alignment);
}
[[gnu::noinline]] void* operator new[](std::size_t size, std::align_val_t alignment) {
  return memory::AllocateAligned(size, alignment);
}
[[gnu::noinline]] void* operator new(std::size_t size, std::align_val_t alignment,
                                     const std::nothrow_t& /*unused*/) noexcept {
  return memory::OrNull([size, alignment] { return memory::AllocateAligned(size, alignment); });
}
[[gnu::noinline]] void* operator new[](std::size_t size, std::align_val_t alignment,
                                       const std::nothrow_t& /*unused*/) noexcept {
  return memory::OrNull([size, alignment] { return memory::AllocateAligned(size, alignment); });
}
[[gnu::noinline]] void operator delete(void* block) noexcept { pool::Free(block); }
[[gnu::noinline]] void operator delete[](void* block) noexcept { pool::Free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t size) noexcept {
  pool::FreeSized(block, size);
}
[[gnu::noinline]] void operator delete[](void* block, std::size_t size) noexcept {
  pool::FreeSized(block, size);
}
[[gnu::noinline]] void operator delete(void* block, const std::nothrow_t& /*unused*/) noexcept {
  pool::Free(block);
}
[[gnu::noinline]] void operator delete[](void* block, const std::nothrow_t& /*unused*/) noexcept {
  pool::Free(block);
}
[[gnu::noinline]] void operator delete(void* block, std::align_val_t alignment) noexcept {
  memory::FreeAligned(block, alignment);
}
[[gnu::noinline]] void operator delete[](void* block, std::align_val_t alignment) noexcept {
  memory::FreeAligned(block, alignment);
}
[[gnu::noinline]] void operator delete(void* block, std::size_t /*size*/,
                                       std::align_val_t alignment) noexcept {
  memory::FreeAligned(block, alignment);
}
[[gnu::noinline]] void operator delete[](void* block, std::size_t /*size*/,
                                         std::align_val_t alignment) noexcept {
  memory::FreeAligned(block, alignment);
}
[[gnu::noinline]] void operator delete(void* block, std::align_val_t alignment,
                                       const std::nothrow_t& /*unused*/) noexcept {
  memory::FreeAligned(block, alignment);
}
[[gnu::noinline]] void operator delete[](void* block, std::align_val_t alignment,
                                         const std::nothrow_t& /*unused*/) noexcept {
  memory::FreeAligned(block, alignment);
}
#endif  // CLASSQUERY_POOL

#endif  // CLASSQUERY_MEMORYPOLICY_H_
