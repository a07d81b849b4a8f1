// A pool of small blocks, behind the program's operator new (MemoryPolicy.h). It promises that
// TryAllocate gives a block of at least the size asked for, aligned as operator new must align
// it and overlapping no other live block, or null when memory runs out; and that Free and
// FreeSized take back any block it gave, its own or malloc's. The program has one thread: no
// lock.
//
// Why: every menu cycle allocates and frees one block for each long field of the catalogue, and
// glibc spends much of the cycle sorting and merging those blocks. Here a block of up to
// kLargestSmall bytes comes from the free list of its size class or is cut from the current
// chunk; a freed block goes back onto its list, never merged, and the next cycle takes it again.
// Chunks come from malloc and are kept. A larger block comes from malloc.
//
// How a block is known: a header word in front of it holds its class, the number of alignments
// that the block takes with its header, or 0 for a block of malloc's. On x86-64 (kAlignment 16,
// kHeader 8, kRoom 16, kLargestSmall 1016), a chunk from which blocks of 20, 8 and 100 bytes
// were cut in turn, at offsets from its start, which malloc aligns on 16:
//
//     0       8       16              36  40      48      56      64                  164 168
//     +-------+-------+---------------+---+-------+-------+-------+-------------------+---+--
//     |unused |   2   |   20 bytes    |   |   1   |8 bytes|   7   |     100 bytes     |   | ..
//     +-------+-------+---------------+---+-------+-------+-------+-------------------+---+--
//     |<--- kRoom --->|
//             |<--- class 2: 32 bytes --->|<-- class 1 -->|<---- class 7: 112 bytes ----->|
//
// Each block starts on the alignment, its header in the 8 bytes in front of it, and its class
// ends where the next header starts; what the class holds beyond the size asked for (the 4
// bytes at 36 and at 164) is left unused. Freed, a block holds the link to the next free block
// of its class in its first 8 bytes, which every class has room for, and its header keeps the
// class:
//
//     40      48      56
//     +-------+-------+
//     |   1   | link  |
//     +-------+-------+
//
// A block of malloc's, larger than kLargestSmall, comes with kRoom bytes in front of it, the
// header in the last 8 of them:
//
//     0       8       16
//     +-------+-------+------------- ... --+
//     |unused |   0   |  size bytes        |
//     +-------+-------+------------- ... --+
//
// Where the header is 4 bytes (i386, whose alignment is 16, and armhf, whose alignment is 8), so
// is the link: the header takes the last 4 bytes of kRoom, from offset 12 on i386 and 4 on
// armhf; a class holds the size and those 4 bytes, rounded up to the alignment; and
// kLargestSmall is 1020. On s390x the header takes a whole alignment of 8: the chunk's first
// header starts at 0, and a class of 8 bytes would leave a block no room for the link, so the
// smallest class is 2.
//
// What may change: kChunkSize, within the static_asserts below, kSmallestFaultedIn, and the
// 1 KiB of the small blocks in Layout. tests/Pool_test.cpp guards the layout. For the alignments
// and header sizes of every target, and others, each block of each size starts on the alignment,
// and its class is the fewest alignments that hold its header and its size, or the link where
// that is larger (LayoutHoldsForEveryAlignmentAndHeaderSize); the values drawn here are each
// target's (LayoutOfEachTargetIsTheOneDrawn). Every size up to kLargestSmall has a class inside
// the table, and blocks keep their contents and their headers, within one chunk and across
// several.

#ifndef CLASSQUERY_POOL_H_
#define CLASSQUERY_POOL_H_

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace pool {

// Where the blocks and their headers go, for blocks aligned on `alignment` bytes with a header of
// `header` bytes in front of each, where a freed block holds a link of `link` bytes to the next
// on its free list. Written for any such sizes, so that the unit tests can check the layouts of
// targets other than the one they run on.
template <std::size_t alignment, std::size_t header, std::size_t link>
struct Layout {
  // The alignments that `bytes` take, the last one perhaps in part.
  static constexpr std::size_t Alignments(std::size_t bytes) {
    return (bytes + alignment - 1) / alignment;
  }

  // The bytes in front of the first block of a chunk, and of a block of malloc's: the header,
  // rounded up to the alignment. The header takes the last `header` bytes of them.
  static constexpr std::size_t kRoom = Alignments(header) * alignment;
  // Blocks of up to 1 KiB, the header included, are the pool's: one class for each alignment.
  static constexpr std::size_t kClasses = Alignments(1024);
  static constexpr std::size_t kLargestSmall = kClasses * alignment - header;

  // Whether the smallest class, and so every class, has room for the link as it is. It has not
  // where the header takes a whole alignment (s390x), and a block of 0 bytes would have none.
  static constexpr bool kLinkFits = kRoom - header >= link;

  // The class of a block of `size` bytes, at most kLargestSmall: the alignments that it takes
  // with its header. Where the classes do not give every block room for the link (kLinkFits), a
  // smaller block counts as the link's size.
  static constexpr std::size_t ClassOf(std::size_t size) {
    return Alignments(header + (kLinkFits || size >= link ? size : link));
  }
};

// What operator new must align every block to: 16 bytes on x86-64, i386 and arm64, 8 on armhf
// and s390x. A caller's -faligned-new=N changes it.
constexpr std::size_t kAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
constexpr std::size_t kHeader = sizeof(std::size_t);
struct FreeBlock {
  FreeBlock* next;
};
using TargetLayout = Layout<kAlignment, kHeader, sizeof(FreeBlock)>;
constexpr std::size_t kRoom = TargetLayout::kRoom;
constexpr std::size_t kClasses = TargetLayout::kClasses;
constexpr std::size_t kLargestSmall = TargetLayout::kLargestSmall;
constexpr std::size_t kChunkSize = std::size_t{1} << 20;
// The smallest block of malloc's whose memory is faulted in ahead (FaultIn).
constexpr std::size_t kSmallestFaultedIn = std::size_t{1} << 20;

constexpr std::size_t ClassOf(std::size_t size) { return TargetLayout::ClassOf(size); }

// Every alignment is a power of two. The other two hold for any alignment up to 512 KiB; the
// build checks that this header compiles, and turns the pool off where they do not hold.
static_assert((kAlignment & (kAlignment - 1)) == 0, "the alignment is a power of two");
static_assert(kChunkSize % kAlignment == 0, "blocks are cut from a chunk on the alignment");
static_assert(kRoom + kClasses * kAlignment <= kChunkSize, "a chunk holds the largest block");

// The free list of each class; index 0 is never used.
inline std::array<FreeBlock*, kClasses + 1> free_blocks{};
// The rest of the current chunk, cut so that each header starts kHeader bytes before a multiple
// of the alignment, counted from the chunk's start.
inline char* chunk_next = nullptr;
inline char* chunk_end = nullptr;

// Faults in the whole pages among the first `bytes` of `block` with one system call, where the
// kernel would take a fault for each page as it is first written; unless the first of those pages
// is in memory already, as it is when malloc hands out memory used before, from the second menu
// cycle on. A hint: a kernel that does not know it (before Linux 5.14) leaves the pages to fault
// in one by one.
inline void FaultIn(char* block, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::size_t before_page = (page - start % page) % page;
  if (bytes < before_page + page) return;
  char* const first = block + before_page;
  unsigned char in_memory = 0;
  if (mincore(first, page, &in_memory) == 0 && (in_memory & 1U) != 0) return;
  madvise(first, (bytes - before_page) / page * page, MADV_POPULATE_WRITE);
#else
  static_cast<void>(block);
  static_cast<void>(bytes);
#endif
}

// Memory from the C library on the pool's alignment: malloc's, where that is enough.
inline char* AllocateAligned(std::size_t bytes) {
  if constexpr (kAlignment <= alignof(std::max_align_t)) {
    return static_cast<char*>(std::malloc(bytes));
  } else {
    void* block = nullptr;
    return posix_memalign(&block, kAlignment, bytes) == 0 ? static_cast<char*>(block) : nullptr;
  }
}

inline char* WithHeader(char* header, std::size_t size_class) {
  std::memcpy(header, &size_class, kHeader);
  return header + kHeader;
}

// A block of `size` bytes, or null when malloc has no memory.
inline void* TryAllocate(std::size_t size) {
  if (size > kLargestSmall) {
    if (size > SIZE_MAX - kRoom) return nullptr;
    char* block = AllocateAligned(size + kRoom);
    if (block == nullptr) return nullptr;
    // The first half is what is sure to be written at once: a list that grows moves its old
    // contents, half its new capacity, into the new buffer. A copy, which fills its buffer
    // whole, has the second half fault in as it writes it; faulting in the whole would also
    // fault in the spare room of a growing list, which the peak would then hold.
    if (size >= kSmallestFaultedIn) FaultIn(block, (size + kRoom) / 2);
    return WithHeader(block + kRoom - kHeader, 0);
  }
  const std::size_t size_class = ClassOf(size);
  if (FreeBlock* block = free_blocks[size_class]) {
    free_blocks[size_class] = block->next;
    return block;
  }
  const std::size_t bytes = size_class * kAlignment;
  if (static_cast<std::size_t>(chunk_end - chunk_next) < bytes) {
    char* chunk = AllocateAligned(kChunkSize);
    if (chunk == nullptr) return nullptr;
    chunk_next = chunk + kRoom - kHeader;
    chunk_end = chunk + kChunkSize;
  }
  char* header = chunk_next;
  chunk_next += bytes;
  return WithHeader(header, size_class);
}

inline void FreeOfClass(void* block, std::size_t size_class) {
  if (size_class == 0) {
    std::free(static_cast<char*>(block) - kRoom);
  } else {
    free_blocks[size_class] = new (block) FreeBlock{free_blocks[size_class]};
  }
}

// Frees a block of TryAllocate, or nothing when `block` is null.
inline void Free(void* block) {
  if (block == nullptr) return;
  std::size_t size_class = 0;
  std::memcpy(&size_class, static_cast<char*>(block) - kHeader, kHeader);
  FreeOfClass(block, size_class);
}

// Frees a block of TryAllocate(size): its class follows from the size, and the block need not
// be read, only written, which does not wait for memory.
inline void FreeSized(void* block, std::size_t size) {
  if (block != nullptr) FreeOfClass(block, size > kLargestSmall ? 0 : ClassOf(size));
}

}  // namespace pool

#endif  // CLASSQUERY_POOL_H_
