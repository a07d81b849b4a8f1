// The pool of small blocks, used directly: every block is aligned and its own, within one chunk
// and across several, a freed block serves the next request of its class, every size has a class
// inside the table, and the first half of a large block is faulted in ahead.

#include "Pool.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "asan.h"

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
  // The largest size of each class, from the first to one past the last.
  for (std::size_t size_class = pool::ClassOf(0); size_class <= pool::kClasses + 1; ++size_class) {
    const std::size_t end = size_class * pool::kAlignment - pool::kHeader;
    if (end > 0) sizes.push_back(end - 1);
    sizes.insert(sizes.end(), {end, end + 1});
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

// The byte at `offset` of the block numbered `index`, different from its neighbours' and from
// the byte at the same offset of the blocks next to it.
unsigned char Pattern(std::size_t index, std::size_t offset, std::size_t pass) {
  return static_cast<unsigned char>((index * 31 + offset * 7 + pass) % 251);
}

void FillPattern(const std::vector<Block>& blocks, std::size_t pass) {
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    for (std::size_t byte = 0; byte < blocks[i].size; ++byte) {
      blocks[i].data[byte] = Pattern(i, byte, pass);
    }
  }
}

// Every block holds its pattern, and the header in front of it still names its class.
void CheckPattern(const std::vector<Block>& blocks, std::size_t pass) {
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    std::size_t size_class = 0;
    std::memcpy(&size_class, blocks[i].data - pool::kHeader, pool::kHeader);
    ASSERT_EQ(size_class, pool::ClassOf(blocks[i].size)) << "header of block " << i;
    for (std::size_t byte = 0; byte < blocks[i].size; ++byte) {
      ASSERT_EQ(blocks[i].data[byte], Pattern(i, byte, pass))
          << "block " << i << " of " << blocks[i].size << ", byte " << byte;
    }
  }
}

TEST(PoolTest, BlocksCutAcrossSeveralChunksKeepTheirContentsAndHeaders) {
  // The largest block of every class in turn, until the pool has taken four new chunks, and so
  // used up three at least. Every block cut from a chunk, its header included, must lie within
  // the chunk's kChunkSize bytes.
  std::vector<Block> blocks;
  std::size_t bytes = 0;
  int chunks_taken = 0;
  const unsigned char* chunk = nullptr;
  while (chunks_taken < 4) {
    for (std::size_t size_class = 1; size_class <= pool::kClasses; ++size_class) {
      const std::size_t size = size_class * pool::kAlignment - pool::kHeader;
      const char* const chunk_end = pool::chunk_end;
      const char* const chunk_next = pool::chunk_next;
      auto* data = static_cast<unsigned char*>(pool::TryAllocate(size));
      ASSERT_NE(data, nullptr) << "size " << size;
      if (pool::chunk_end != chunk_end) {
        ++chunks_taken;
        chunk = reinterpret_cast<const unsigned char*>(pool::chunk_end) - pool::kChunkSize;
      }
      const bool cut = pool::chunk_next != chunk_next;
      if (cut && chunk != nullptr) {
        ASSERT_GE(data - pool::kHeader, chunk) << "size " << size;
        ASSERT_LE(data + size, chunk + pool::kChunkSize) << "size " << size;
      }
      blocks.push_back({data, size});
      bytes += size;
    }
  }
  EXPECT_GT(bytes, 2 * pool::kChunkSize);
  FillPattern(blocks, 0);
  CheckPattern(blocks, 0);

  // Freed, the same blocks serve the same requests again, and no chunk is taken.
  std::vector<const unsigned char*> first;
  for (const Block& block : blocks) first.push_back(block.data);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i % 2 == 0) {
      pool::Free(blocks[i].data);
    } else {
      pool::FreeSized(blocks[i].data, blocks[i].size);
    }
  }
  const char* const chunk_end = pool::chunk_end;
  for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
    block->data = static_cast<unsigned char*>(pool::TryAllocate(block->size));
  }
  EXPECT_EQ(pool::chunk_end, chunk_end);
  std::vector<const unsigned char*> again;
  for (const Block& block : blocks) again.push_back(block.data);
  std::sort(first.begin(), first.end());
  std::sort(again.begin(), again.end());
  EXPECT_EQ(again, first);
  FillPattern(blocks, 1);
  CheckPattern(blocks, 1);
  for (const Block& block : blocks) pool::Free(block.data);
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

// Checks the layout of blocks aligned on Alignment bytes behind a Header-byte header, with a
// Link-byte link in each freed block: the class table, and that every block of every class, cut
// one after another from a chunk, starts on the alignment, has room for its size and for the
// link, and leaves room for its header after the block before.
template <std::size_t Alignment, std::size_t Header, std::size_t Link>
void CheckLayout() {
  using Layout = pool::Layout<Alignment, Header, Link>;
  SCOPED_TRACE(::testing::Message()
               << "alignment " << Alignment << ", header " << Header << ", link " << Link);
  EXPECT_EQ(Layout::kRoom % Alignment, 0U);
  EXPECT_GE(Layout::kRoom, Header);
  EXPECT_LT(Layout::kRoom, Header + Alignment);
  EXPECT_GE(Layout::ClassOf(0), 1U);
  EXPECT_EQ(Layout::ClassOf(Layout::kLargestSmall), Layout::kClasses);
  EXPECT_GE(Layout::kClasses * Alignment, 1024U);
  std::size_t header_at = Layout::kRoom - Header;
  for (std::size_t size = 0; size <= Layout::kLargestSmall; ++size) {
    const std::size_t size_class = Layout::ClassOf(size);
    ASSERT_LE(size_class, Layout::kClasses) << "size " << size;
    const std::size_t block_at = header_at + Header;
    ASSERT_EQ(block_at % Alignment, 0U) << "size " << size;
    ASSERT_GE(size_class * Alignment, std::max(size, Link) + Header) << "size " << size;
    // And no more: the fewest alignments that hold them.
    ASSERT_EQ(size_class, (std::max(size, Link) + Header + Alignment - 1) / Alignment)
        << "size " << size;
    header_at += size_class * Alignment;
  }
}

TEST(PoolTest, LayoutHoldsForEveryAlignmentAndHeaderSize) {
  // x86-64 and arm64 (16, 8, 8), i386 (16, 4, 4), armhf (8, 4, 4), s390x (8, 8, 8), and sizes
  // that a caller's -faligned-new or another C++ implementation may give.
  CheckLayout<16, 8, 8>();
  CheckLayout<16, 4, 4>();
  CheckLayout<8, 4, 4>();
  CheckLayout<8, 8, 8>();
  CheckLayout<4, 8, 8>();
  CheckLayout<8, 4, 8>();
  CheckLayout<32, 8, 8>();
  CheckLayout<2048, 8, 8>();
  CheckLayout<pool::kAlignment, pool::kHeader, sizeof(pool::FreeBlock)>();
}

// What Pool.h draws of a layout: kRoom, where a chunk's first header starts (kRoom - header),
// kClasses, kLargestSmall, and the classes of blocks of 0, 8, 20 and 100 bytes.
using Drawn = std::array<std::size_t, 8>;

template <std::size_t Alignment, std::size_t Header, std::size_t Link>
Drawn DrawnOf() {
  using Layout = pool::Layout<Alignment, Header, Link>;
  return {Layout::kRoom,      Layout::kRoom - Header, Layout::kClasses,    Layout::kLargestSmall,
          Layout::ClassOf(0), Layout::ClassOf(8),     Layout::ClassOf(20), Layout::ClassOf(100)};
}

TEST(PoolTest, LayoutOfEachTargetIsTheOneDrawn) {
  const struct {
    const char* target;
    Drawn layout;
    Drawn drawn;
  } targets[] = {
      {"x86-64, arm64", DrawnOf<16, 8, 8>(), {16, 8, 64, 1016, 1, 1, 2, 7}},
      {"i386", DrawnOf<16, 4, 4>(), {16, 12, 64, 1020, 1, 1, 2, 7}},
      {"armhf", DrawnOf<8, 4, 4>(), {8, 4, 128, 1020, 1, 2, 3, 13}},
      {"s390x", DrawnOf<8, 8, 8>(), {8, 0, 128, 1016, 2, 2, 4, 14}},
  };
  for (const auto& target : targets) EXPECT_EQ(target.layout, target.drawn) << target.target;
}

TEST(PoolTest, NoMemoryGivesNull) {
  EXPECT_EQ(pool::TryAllocate(SIZE_MAX), nullptr);
  EXPECT_EQ(pool::TryAllocate(SIZE_MAX - pool::kRoom + 1), nullptr);
  pool::Free(nullptr);
  pool::FreeSized(nullptr, 24);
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

// Counts faults a page at a time: transparent huge pages are turned off for this process, or a
// kernel set to use them always would fault a whole huge page in at once.
class FaultInTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef CLASSQUERY_ASAN
    GTEST_SKIP() << "AddressSanitizer's shadow memory takes page faults of its own";
#endif
#ifndef MADV_POPULATE_WRITE
    GTEST_SKIP() << "built on C library headers that do not know MADV_POPULATE_WRITE";
#else
    if (prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) {
      GTEST_SKIP() << "transparent huge pages cannot be turned off here (qemu-user cannot)";
    }
    thp_disabled_ = true;
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* probe = mmap(nullptr, page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(probe, MAP_FAILED);
    const bool supported = madvise(probe, page_, MADV_POPULATE_WRITE) == 0;
    munmap(probe, page_);
    if (!supported) GTEST_SKIP() << "the kernel cannot fault pages in ahead (Linux 5.14 can)";
#endif
  }
  void TearDown() override {
    if (thp_disabled_) prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0);
  }

  std::size_t page_ = 0;
  bool thp_disabled_ = false;
};

TEST_F(FaultInTest, FreshMemoryIsFaultedInAndMemoryInUseLeftAsItIs) {
  const std::size_t size = 2048 * page_;
  const long pages = static_cast<long>(size / page_);
  void* mapped =
      mmap(nullptr, 3 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  char* const fresh = static_cast<char*>(mapped);
  char* const in_use = fresh + size;
  char* const untouched = in_use + size;
  pool::FaultIn(fresh, size);
  in_use[0] = 1;  // a mapping starts on a page: its first page is now in memory
  pool::FaultIn(in_use, size);
  const long fresh_faults = FaultsWriting(fresh, size);
  const long in_use_faults = FaultsWriting(in_use, size);
  const long untouched_faults = FaultsWriting(untouched, size);
  munmap(mapped, 3 * size);
  EXPECT_LT(fresh_faults, pages / 100);
  EXPECT_GT(in_use_faults, pages / 2);
  // The count itself works: memory written for the first time faults in as it is written.
  EXPECT_GT(untouched_faults, pages / 2);
}

TEST_F(FaultInTest, LargeBlockHasItsFirstHalfFaultedIn) {
  // Fresh pages: glibc maps a block of this size anew, since this binary keeps its defaults.
  const std::size_t size = std::size_t{64} << 20;
  const long half_pages = static_cast<long>(size / 2 / page_);
  if (half_pages < 256)
    GTEST_SKIP() << "pages of " << page_ << " bytes: too few in 32 MiB to count";
  auto* block = static_cast<char*>(pool::TryAllocate(size));
  ASSERT_NE(block, nullptr);
  const long first_half = FaultsWriting(block, size / 2);
  const long second_half = FaultsWriting(block + size / 2, size / 2);
  pool::FreeSized(block, size);
  EXPECT_LT(first_half, half_pages / 100);
  EXPECT_GT(second_half, half_pages / 2);
}

}  // namespace
