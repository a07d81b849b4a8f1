// A pool of small blocks, behind the program's operator new (MemoryPolicy.h). Every menu cycle
// allocates and frees one block for each long field of the catalogue, and glibc spends much of
// the cycle sorting and merging those blocks. Here a block of up to kLargestSmall bytes comes
// from the free list of its size class or is cut from the current chunk; a freed block goes back
// onto its list, never merged, and the next cycle takes it again. Chunks come from malloc and
// are kept. A larger block comes from malloc. The program has one thread: no lock.
//
// Every block follows a header word that holds its class: a multiple of kAlignment bytes, the
// header included, or 0 for a block of malloc's.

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

// That of every block: what operator new must give, the platform's (16 bytes on x86-64, 8 on
// 32-bit ARM). malloc gives the chunks on the alignment of std::max_align_t.
constexpr std::size_t kAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
constexpr std::size_t kHeader = sizeof(std::size_t);
// Blocks of up to 1 KiB, the header included, are the pool's.
constexpr std::size_t kClasses = 1024 / kAlignment;
constexpr std::size_t kLargestSmall = kClasses * kAlignment - kHeader;
constexpr std::size_t kChunkSize = std::size_t{1} << 20;
// The smallest block of malloc's whose memory is faulted in ahead (FaultIn).
constexpr std::size_t kSmallestFaultedIn = std::size_t{1} << 20;

static_assert((kAlignment & (kAlignment - 1)) == 0, "the alignment is a power of two");
static_assert(alignof(std::max_align_t) >= kAlignment, "malloc's blocks start on the alignment");
static_assert(kHeader < kAlignment, "a header fits in front of a block, within one alignment");
static_assert(kChunkSize % kAlignment == 0, "blocks are cut from a chunk on the alignment");

// The class of a block of `size` bytes, at most kLargestSmall: its bytes, the header included,
// rounded up to the alignment and counted in alignments.
constexpr std::size_t ClassOf(std::size_t size) {
  return (size + kHeader + kAlignment - 1) / kAlignment;
}

static_assert(ClassOf(0) == 1, "class 0 is left for malloc's blocks");
static_assert(ClassOf(kLargestSmall) == kClasses, "the largest small block takes the last class");

struct FreeBlock {
  FreeBlock* next;
};

// The free list of each class; index 0 is never used.
inline std::array<FreeBlock*, kClasses + 1> free_blocks{};
// The rest of the current chunk, cut so that each header starts kHeader bytes before a multiple
// of the alignment.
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

inline char* WithHeader(char* header, std::size_t size_class) {
  std::memcpy(header, &size_class, kHeader);
  return header + kHeader;
}

// A block of `size` bytes, or null when malloc has no memory.
inline void* TryAllocate(std::size_t size) {
  if (size > kLargestSmall) {
    if (size > SIZE_MAX - kAlignment) return nullptr;
    char* block = static_cast<char*>(std::malloc(size + kAlignment));
    if (block == nullptr) return nullptr;
    // The first half is what is sure to be written at once: a list that grows moves its old
    // contents, half its new capacity, into the new buffer. A copy, which fills its buffer
    // whole, has the second half fault in as it writes it; faulting in the whole would also
    // fault in the spare room of a growing list, which the peak would then hold.
    if (size >= kSmallestFaultedIn) FaultIn(block, (size + kAlignment) / 2);
    return WithHeader(block + kAlignment - kHeader, 0);
  }
  const std::size_t size_class = ClassOf(size);
  if (FreeBlock* block = free_blocks[size_class]) {
    free_blocks[size_class] = block->next;
    return block;
  }
  const std::size_t bytes = size_class * kAlignment;
  if (static_cast<std::size_t>(chunk_end - chunk_next) < bytes) {
    char* chunk = static_cast<char*>(std::malloc(kChunkSize));
    if (chunk == nullptr) return nullptr;
    chunk_next = chunk + kAlignment - kHeader;
    chunk_end = chunk + kChunkSize;
  }
  char* header = chunk_next;
  chunk_next += bytes;
  return WithHeader(header, size_class);
}

inline void FreeOfClass(void* block, std::size_t size_class) {
  if (size_class == 0) {
    std::free(static_cast<char*>(block) - kAlignment);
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
