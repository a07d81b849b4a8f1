// The program's memory policy in main.cpp: its pool of small blocks, which serves every operator
// new of this test binary too, and the reserve that lets out of memory be thrown.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

// Take the unit whole, its entry renamed.
#define main ClassqueryMain
#include "main.cpp"
#undef main

namespace {

bool Aligned(const void* block, std::size_t alignment) {
  return reinterpret_cast<std::uintptr_t>(block) % alignment == 0;
}

struct Block {
  unsigned char* data;
  std::size_t size;
};

// Sizes around every class boundary of the pool, and past its largest class.
std::vector<std::size_t> Sizes() {
  std::vector<std::size_t> sizes = {0, 1, 4096, 100000, std::size_t{1} << 20, 3000001};
  for (std::size_t end = 8; end <= 1032; end += 16) {
    sizes.insert(sizes.end(), {end - 1, end, end + 1});
  }
  return sizes;
}

// Allocates a block of each size three times over, fills each with a byte of its own, checks
// that every block still holds its byte, and frees them all.
void FillAndCheck() {
  std::vector<Block> blocks;
  for (int round = 0; round < 3; ++round) {
    for (const std::size_t size : Sizes()) {
      auto* data = static_cast<unsigned char*>(::operator new(size));
      EXPECT_TRUE(Aligned(data, __STDCPP_DEFAULT_NEW_ALIGNMENT__)) << "size " << size;
      std::memset(data, static_cast<int>(blocks.size() % 251), size);
      blocks.push_back({data, size});
    }
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    for (std::size_t byte = 0; byte < blocks[i].size; ++byte) {
      ASSERT_EQ(blocks[i].data[byte], i % 251) << "block " << i << " of " << blocks[i].size;
    }
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i % 2 == 0) {
      ::operator delete(blocks[i].data);
    } else {
      ::operator delete(blocks[i].data, blocks[i].size);
    }
  }
}

TEST(PoolTest, BlocksAreAlignedAndNeverOverlap) {
  // The second time, the blocks come from the free lists that the first time filled.
  FillAndCheck();
  FillAndCheck();
}

TEST(PoolTest, FreedSmallBlockServesTheNextRequestOfItsClass) {
  for (const std::size_t size :
       {std::size_t{1}, std::size_t{24}, std::size_t{31}, std::size_t{500}, std::size_t{1016}}) {
    void* first = ::operator new(size);
    ::operator delete(first, size);
    void* again = ::operator new(size);
    EXPECT_EQ(again, first) << "size " << size;
    ::operator delete(again);
  }
}

TEST(PoolTest, EveryFormOfNewAndDelete) {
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
    ::operator delete[](aligned, 3000, align);
  }
}

TEST(PoolTest, NoMemoryThrowsOrGivesNull) {
  const std::size_t too_much = SIZE_MAX - 4;
  EXPECT_THROW(static_cast<void>(::operator new(too_much)), std::bad_alloc);
  EXPECT_THROW(static_cast<void>(::operator new[](too_much)), std::bad_alloc);
  EXPECT_EQ(::operator new(too_much, std::nothrow), nullptr);
  EXPECT_EQ(::operator new (too_much, std::align_val_t{64}, std::nothrow), nullptr);
  EXPECT_THROW(static_cast<void>(::operator new (too_much, std::align_val_t{64})), std::bad_alloc);
}

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Minor page faults taken while `bytes` at `start` are written.
long FaultsWriting(char* start, std::size_t bytes) {
  const long before = MinorFaults();
  std::memset(start, 1, bytes);
  return MinorFaults() - before;
}

class FaultInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    void* probe =
        mmap(nullptr, pool::kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(probe, MAP_FAILED);
    const bool supported = madvise(probe, pool::kPage, MADV_POPULATE_WRITE) == 0;
    munmap(probe, pool::kPage);
    if (!supported)
      GTEST_SKIP() << "the kernel cannot fault pages in ahead (Linux 5.14 and later can)";
  }
};

TEST_F(FaultInTest, LargeBlockHasItsFirstHalfFaultedIn) {
  // Fresh pages: glibc maps a block of this size anew, since this binary keeps its defaults.
  constexpr std::size_t kSize = std::size_t{64} << 20;
  constexpr long kHalfPages = kSize / 2 / pool::kPage;
  auto* block = static_cast<char*>(::operator new(kSize));
  const long first_half = FaultsWriting(block, kSize / 2);
  const long second_half = FaultsWriting(block + kSize / 2, kSize / 2);
  ::operator delete(block, kSize);
  EXPECT_LT(first_half, kHalfPages / 100);
  // The count itself works: the second half faults in as it is written.
  EXPECT_GT(second_half, kHalfPages / 2);
}

TEST_F(FaultInTest, MemoryAlreadyInUseIsLeftAsItIs) {
  constexpr std::size_t kSize = std::size_t{8} << 20;
  constexpr long kPages = kSize / pool::kPage;
  void* mapped =
      mmap(nullptr, 2 * kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  char* const fresh = static_cast<char*>(mapped);
  char* const in_use = fresh + kSize;
  pool::FaultIn(fresh, kSize);
  in_use[0] = 1;  // a mapping starts on a page: its first page is now in memory
  pool::FaultIn(in_use, kSize);
  const long fresh_faults = FaultsWriting(fresh, kSize);
  const long in_use_faults = FaultsWriting(in_use, kSize);
  munmap(mapped, 2 * kSize);
  EXPECT_LT(fresh_faults, kPages / 100);
  EXPECT_GT(in_use_faults, kPages / 2);
}

TEST(ReserveTest, GivenBackWhenMemoryRunsOut) {
  {
    const Reserve reserve;
    ASSERT_TRUE(Reserve::Held());
    EXPECT_NE(std::get_new_handler(), nullptr);
    EXPECT_THROW(static_cast<void>(::operator new(SIZE_MAX - 4)), std::bad_alloc);
    EXPECT_FALSE(Reserve::Held());
  }
  EXPECT_EQ(std::get_new_handler(), nullptr);
}

}  // namespace
