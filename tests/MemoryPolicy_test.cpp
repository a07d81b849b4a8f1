// The memory policy: built with the pool, its operator new and delete, compiled from the header
// into this file as into main.cpp, serve this whole test binary; every form works and fails as the
// standard says, a new handler that returns is called again until the allocation succeeds or it is
// removed, and the reserve is given back when memory runs out.

#include "MemoryPolicy.h"

#include <gtest/gtest.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>

#include "asan.h"
#ifdef CLASSQUERY_POOL
#include "Pool.h"
#endif

namespace {

// AddressSanitizer serves operator new itself and aborts on a request it cannot meet.
#ifdef CLASSQUERY_ASAN
#define SKIP_UNDER_ASAN() \
  GTEST_SKIP() << "AddressSanitizer aborts on a request it cannot meet instead of throwing"
#else
#define SKIP_UNDER_ASAN() static_cast<void>(0)
#endif

// The sized forms of delete, where they are declared: by the memory policy with the pool, and by
// <new> where the compiler has sized deallocation on (clang only with -fsized-deallocation).
#if defined(CLASSQUERY_POOL) || defined(__cpp_sized_deallocation)
void DeleteArray(void* block, std::size_t size) { ::operator delete[](block, size); }
void DeleteArray(void* block, std::size_t size, std::align_val_t alignment) {
  ::operator delete[](block, size, alignment);
}
void Delete(void* block, std::size_t size, std::align_val_t alignment) {
  ::operator delete(block, size, alignment);
}
#else
void DeleteArray(void* block, std::size_t /*size*/) { ::operator delete[](block); }
void DeleteArray(void* block, std::size_t /*size*/, std::align_val_t alignment) {
  ::operator delete[](block, alignment);
}
void Delete(void* block, std::size_t /*size*/, std::align_val_t alignment) {
  ::operator delete(block, alignment);
}
#endif

// More than any address space holds, on 32 bits as on 64: malloc refuses any request above
// PTRDIFF_MAX. Read from a volatile, so that the compiler does not warn of a constant too large.
std::size_t TooMuch() {
  static volatile std::size_t too_much = static_cast<std::size_t>(PTRDIFF_MAX) + 1;
  return too_much;
}

bool Aligned(const void* block, std::size_t alignment) {
  return reinterpret_cast<std::uintptr_t>(block) % alignment == 0;
}

TEST(MemoryPolicyTest, FreedBlockServesTheNextRequestOfItsSize) {
#ifndef CLASSQUERY_POOL
  GTEST_SKIP() << "built without the pool: the allocator is the standard library's";
#else
  // Every form of delete puts a block of the pool back on the free list of its class, whatever
  // its size in the pool's range, so the next request of that size takes it again.
  struct Form {
    const char* name;
    void* (*allocate)(std::size_t);
    void (*free)(void*, std::size_t);
  };
  const Form forms[] = {
      {"delete", [](std::size_t size) { return ::operator new(size); },
       [](void* block, std::size_t /*size*/) { ::operator delete(block); }},
      {"sized delete", [](std::size_t size) { return ::operator new(size); },
       [](void* block, std::size_t size) { ::operator delete(block, size); }},
      {"nothrow delete", [](std::size_t size) { return ::operator new(size, std::nothrow); },
       [](void* block, std::size_t /*size*/) { ::operator delete(block, std::nothrow); }},
      {"delete[]", [](std::size_t size) { return ::operator new[](size); },
       [](void* block, std::size_t /*size*/) { ::operator delete[](block); }},
      {"sized delete[]", [](std::size_t size) { return ::operator new[](size); },
       [](void* block, std::size_t size) { ::operator delete[](block, size); }},
      {"nothrow delete[]", [](std::size_t size) { return ::operator new[](size, std::nothrow); },
       [](void* block, std::size_t /*size*/) { ::operator delete[](block, std::nothrow); }},
  };
  for (const Form& form : forms) {
    for (const std::size_t size :
         {std::size_t{1}, std::size_t{40}, std::size_t{500}, pool::kLargestSmall}) {
      void* first = form.allocate(size);
      form.free(first, size);
      void* again = form.allocate(size);
      EXPECT_EQ(again, first) << form.name << ", " << size << " bytes";
      form.free(again, size);
    }
  }
#endif
}

TEST(MemoryPolicyTest, EveryFormOfNewAndDelete) {
  char* array = new char[40];
  std::memset(array, 'a', 40);
  delete[] array;
  array = new (std::nothrow) char[2000];
  ASSERT_NE(array, nullptr);
  delete[] array;
  void* block = ::operator new(64, std::nothrow);
  ASSERT_NE(block, nullptr);
  ::operator delete(block, std::nothrow);
  block = ::operator new[](64, std::nothrow);
  ASSERT_NE(block, nullptr);
  ::operator delete[](block, std::nothrow);
  block = ::operator new[](3000);
  DeleteArray(block, 3000);

  for (const std::size_t alignment :
       {std::size_t{8}, std::size_t{16}, std::size_t{64}, std::size_t{4096}}) {
    const auto align = static_cast<std::align_val_t>(alignment);
    void* aligned = ::operator new(100, align);
    EXPECT_TRUE(Aligned(aligned, alignment)) << alignment;
    std::memset(aligned, 'b', 100);
    ::operator delete(aligned, align);
    aligned = ::operator new[](3000, align, std::nothrow);
    ASSERT_NE(aligned, nullptr);
    EXPECT_TRUE(Aligned(aligned, alignment)) << alignment;
    DeleteArray(aligned, 3000, align);
    aligned = ::operator new[](10, align);
    ::operator delete[](aligned, align, std::nothrow);
    aligned = ::operator new(10, align, std::nothrow);
    Delete(aligned, 10, align);
  }
}

TEST(MemoryPolicyTest, NoMemoryThrowsOrGivesNull) {
  SKIP_UNDER_ASAN();
  const std::size_t too_much = TooMuch();
  EXPECT_THROW(static_cast<void>(::operator new(too_much)), std::bad_alloc);
  EXPECT_THROW(static_cast<void>(::operator new[](too_much)), std::bad_alloc);
  EXPECT_EQ(::operator new(too_much, std::nothrow), nullptr);
  EXPECT_EQ(::operator new[](too_much, std::nothrow), nullptr);
  EXPECT_EQ(::operator new (too_much, std::align_val_t{64}, std::nothrow), nullptr);
  EXPECT_THROW(static_cast<void>(::operator new (too_much, std::align_val_t{64})), std::bad_alloc);
}

// The process's address space now, in bytes, from /proc.
std::size_t AddressSpace() {
  std::ifstream status("/proc/self/status");
  std::string key;
  std::size_t kib = 0;
  while (status >> key) {
    if (key == "VmSize:" && status >> kib) return kib * 1024;
  }
  return 0;
}

// Memory held back for the new handler, which frees it and returns.
void* held_back = nullptr;
int handler_calls = 0;

void FreeHeldBack() {
  ++handler_calls;
  std::free(held_back);
  held_back = nullptr;
}

TEST(NewHandlerTest, HandlerThatFreesMemoryAndReturnsLetsTheAllocationSucceed) {
  SKIP_UNDER_ASAN();
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const std::size_t now = AddressSpace();
  ASSERT_GT(now, 0U);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  // Room for 96 MiB more: 64 are held back, so that a request of 48 fits only once they are
  // given back.
  const rlimit limited{now + 96 * kMiB, saved.rlim_max};
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < limited.rlim_cur) {
    GTEST_SKIP() << "the hard limit on the address space leaves no room for 96 MiB more";
  }
  if (setrlimit(RLIMIT_AS, &limited) != 0) {
    GTEST_SKIP() << "the system refuses a limit on the address space";
  }
  held_back = std::malloc(64 * kMiB);
  void* premise = held_back == nullptr ? nullptr : std::malloc(48 * kMiB);
  if (held_back == nullptr || premise != nullptr) {
    std::free(premise);
    std::free(held_back);
    setrlimit(RLIMIT_AS, &saved);
    GTEST_SKIP() << "the limit on the address space does not hold here (qemu-user keeps none)";
  }
  handler_calls = 0;
  const std::new_handler previous = std::set_new_handler(FreeHeldBack);
  void* block = nullptr;
  bool threw = false;
  try {
    block = ::operator new(48 * kMiB);
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  std::set_new_handler(previous);
  ::operator delete(block);
  std::free(held_back);
  setrlimit(RLIMIT_AS, &saved);
  EXPECT_FALSE(threw);
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(handler_calls, 1);
}

void ReturnsThenRemovesItself() {
  if (++handler_calls == 3) std::set_new_handler(nullptr);
}

TEST(NewHandlerTest, HandlerThatReturnsIsCalledAgainUntilItRemovesItself) {
  SKIP_UNDER_ASAN();
  handler_calls = 0;
  const std::new_handler previous = std::set_new_handler(ReturnsThenRemovesItself);
  EXPECT_THROW(static_cast<void>(::operator new(TooMuch())), std::bad_alloc);
  std::set_new_handler(previous);
  EXPECT_EQ(handler_calls, 3);
}

TEST(ReserveTest, ItsMemoryGoesBackToTheHeapWhenMemoryRunsOut) {
  SKIP_UNDER_ASAN();
#ifndef __GLIBC__
  GTEST_SKIP() << "the heap's use is read with glibc's mallinfo2";
#else
  const memory::Reserve reserve;
  ASSERT_TRUE(memory::Reserve::Held());
  const std::size_t before = mallinfo2().uordblks;
  EXPECT_THROW(static_cast<void>(::operator new(TooMuch())), std::bad_alloc);
  const std::size_t after = mallinfo2().uordblks;
  // The first throw in a process may allocate for the unwinder: half the reserve must be back.
  EXPECT_GE(before, after + memory::kReserveSize / 2)
      << before << " bytes in use before, " << after << " after";
#endif
}

TEST(ReserveTest, GivenBackWhenMemoryRunsOut) {
  SKIP_UNDER_ASAN();
  {
    const memory::Reserve reserve;
    ASSERT_TRUE(memory::Reserve::Held());
    EXPECT_NE(std::get_new_handler(), nullptr);
    EXPECT_THROW(static_cast<void>(::operator new(TooMuch())), std::bad_alloc);
    EXPECT_FALSE(memory::Reserve::Held());
  }
  EXPECT_EQ(std::get_new_handler(), nullptr);
}

}  // namespace
