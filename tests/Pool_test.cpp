// The pool of small blocks, used directly: every block is aligned and its own, a freed block
// serves the next request of its class, and every size has a class inside the table.

#include "Pool.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

bool Aligned(const void* block, std::size_t alignment) {
  return reinterpret_cast<std::uintptr_t>(block) % alignment == 0;
}

struct Block {
  unsigned char* data;
  std::size_t size;
};

// Sizes around every class boundary, and past the largest class.
std::vector<std::size_t> Sizes() {
  std::vector<std::size_t> sizes = {0, 1, 4096, 100000, std::size_t{1} << 20, 3000001};
  for (std::size_t end = pool::kAlignment - pool::kHeader; end <= pool::kLargestSmall + 16;
       end += pool::kAlignment) {
    sizes.insert(sizes.end(), {end - 1, end, end + 1});
  }
  return sizes;
}

// Allocates a block of each size three times over, fills each with a byte of its own, checks
// that every block still holds its byte, and frees them all, half of them by size.
void FillAndCheck() {
  std::vector<Block> blocks;
  for (int round = 0; round < 3; ++round) {
    for (const std::size_t size : Sizes()) {
      auto* data = static_cast<unsigned char*>(pool::TryAllocate(size));
      ASSERT_NE(data, nullptr) << "size " << size;
      EXPECT_TRUE(Aligned(data, pool::kAlignment)) << "size " << size;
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
      pool::Free(blocks[i].data);
    } else {
      pool::FreeSized(blocks[i].data, blocks[i].size);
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
       {std::size_t{0}, std::size_t{24}, std::size_t{31}, std::size_t{500}, pool::kLargestSmall}) {
    void* first = pool::TryAllocate(size);
    pool::FreeSized(first, size);
    void* again = pool::TryAllocate(size);
    EXPECT_EQ(again, first) << "size " << size;
    pool::Free(again);
  }
}

TEST(PoolTest, EverySmallSizeHasAClassInsideTheTable) {
  // Built with the standard library's assertions, an index past the table also aborts here.
  for (std::size_t size = 0; size <= pool::kLargestSmall; ++size) {
    ASSERT_GE(pool::ClassOf(size), 1U) << "size " << size;
    ASSERT_LE(pool::ClassOf(size), pool::kClasses) << "size " << size;
    ASSERT_GE(pool::ClassOf(size) * pool::kAlignment, size + pool::kHeader) << "size " << size;
    void* block = pool::TryAllocate(size);
    ASSERT_NE(block, nullptr) << "size " << size;
    std::memset(block, 1, size);
    pool::FreeSized(block, size);
    block = pool::TryAllocate(size);
    pool::Free(block);
  }
}

TEST(PoolTest, NoMemoryGivesNull) {
  EXPECT_EQ(pool::TryAllocate(SIZE_MAX), nullptr);
  EXPECT_EQ(pool::TryAllocate(SIZE_MAX - pool::kAlignment + 1), nullptr);
  pool::Free(nullptr);
  pool::FreeSized(nullptr, 24);
}

}  // namespace
