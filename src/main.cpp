// classquery: loads a semester's catalogue and answers queries about it from a menu.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <streambuf>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "Semester.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

const char kDefaultPath[] = "/public/zarv/classes.csv";
// Enough for libstdc++ to make one std::bad_alloc and unwind.
constexpr std::size_t kReserveSize = std::size_t{16} * 1024;

// A failed read of standard input, with its errno. Unlike the end of input, it stops the run at
// the read that failed: the word it cut short is never used.
struct ReadError {
  int error;
};

// The stream buffer of the catalogue file, read with read(2) from a descriptor of its own, so
// that every standard library sees a failed read alike: it throws std::ios_base::failure, which
// makes the stream bad, and only a read that returns 0 is the end of the file. A path that
// cannot be opened reads as an empty file.
class CatalogueBuffer : public std::streambuf {
 public:
  explicit CatalogueBuffer(const char* path) : buffer_(kBufferSize), fd_(Open(path)) {}
  ~CatalogueBuffer() override {
    if (fd_ != -1) close(fd_);
  }
  CatalogueBuffer(const CatalogueBuffer&) = delete;
  CatalogueBuffer& operator=(const CatalogueBuffer&) = delete;

 protected:
  int_type underflow() override {
    if (fd_ == -1) return traits_type::eof();
    if (error_ == 0) {
      ssize_t got = 0;
      do {
        got = read(fd_, buffer_.data(), buffer_.size());
      } while (got == -1 && errno == EINTR);
      if (got > 0) {
        setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
        return traits_type::to_int_type(*gptr());
      }
      if (got == 0) return traits_type::eof();
      error_ = errno;
    }
    throw std::ios_base::failure("catalogue read failed",
                                 std::error_code(error_, std::generic_category()));
  }

 private:
  static constexpr std::size_t kBufferSize = std::size_t{64} * 1024;

  // Opens `path` on a descriptor above the standard ones: a closed standard descriptor must stay
  // closed, or the catalogue would be read or written as if it were standard input or output.
  static int Open(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && fd <= 2) {
      const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
      close(fd);
      fd = moved;
    }
    return fd;
  }

  std::vector<char> buffer_;
  int fd_;
  int error_ = 0;
};

// Every menu cycle copies the whole catalogue and frees the copy again. Left to itself, glibc
// maps every block above its mmap threshold (32 MiB at most, a department list of some 260,000
// records) afresh and unmaps it when freed, and trims the top of the heap, so that each cycle
// faults its pages in anew. Serve every block from the heap and keep what is freed instead: the
// next cycle reuses the same pages. (When the heap cannot grow, glibc still maps memory.)
void KeepFreedMemory() {
#ifdef __GLIBC__
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
#endif
}

#ifdef CLASSQUERY_POOL
// The program's small blocks, the strings' buffers above all, come from a pool of its own. Every
// menu cycle allocates and frees one block for each long field of the catalogue, and glibc
// spends much of the cycle sorting and merging those blocks. A block of up to 1 KiB, a header
// word included, is taken from the free list of its size class (a multiple of 16 bytes) or cut
// from the current chunk; a freed block goes back onto its list, never merged, and the next
// cycle takes it again. Chunks come from malloc and are kept. The header word holds the class,
// or 0 for a larger block, which malloc serves. The program has one thread: no lock.
//
// A new chunk, and half of a block of 1 MiB or more (the lists' buffers above all), are faulted
// in with one system call when they are handed out, not a page at a time: a chunk is cut up
// whole, a list that grows moves its old contents, half its new capacity, into its new buffer at
// once, and a copy fills its buffer whole. Page faults took a third of start-up.
namespace pool {

constexpr std::size_t kAlignment = 16;  // that of every block, as operator new must give
constexpr std::size_t kHeader = sizeof(std::size_t);
constexpr std::size_t kClasses = 64;
constexpr std::size_t kLargestSmall = kClasses * kAlignment - kHeader;
constexpr std::size_t kChunkSize = std::size_t{1} << 20;
constexpr std::size_t kSmallestFaultedIn = std::size_t{1} << 20;
// x86-64's page; where pages are larger, the kernel refuses the hints that use it.
constexpr std::size_t kPage = 4096;

// The class of a block of `size` bytes, at most kLargestSmall, its header included.
constexpr std::size_t ClassOf(std::size_t size) {
  return (size + kHeader + kAlignment - 1) / kAlignment;
}

struct FreeBlock {
  FreeBlock* next;
};

std::array<FreeBlock*, kClasses + 1> free_blocks;
// The rest of the current chunk; blocks are cut so that the header of each is 8 bytes before
// a multiple of 16.
char* chunk_next = nullptr;
char* chunk_end = nullptr;

// Faults in the whole pages among the first `bytes` of `block`, unless the first of them is in
// memory already: then malloc has handed out memory that was used before, as it does from the
// second menu cycle on. A hint: where the kernel refuses it (before Linux 5.14, or short of
// memory), the pages fault in one by one as before.
void FaultIn(char* block, std::size_t bytes) {
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::size_t before_page = (kPage - start % kPage) % kPage;
  if (bytes < before_page + kPage) return;
  char* const first = block + before_page;
  unsigned char in_memory = 0;
  if (mincore(first, kPage, &in_memory) == 0 && (in_memory & 1U) != 0) return;
  madvise(first, (bytes - before_page) / kPage * kPage, MADV_POPULATE_WRITE);
}

char* WithHeader(char* header, std::size_t size_class) {
  std::memcpy(header, &size_class, kHeader);
  return header + kHeader;
}

// A block of `size` bytes, or null when malloc has none.
void* Take(std::size_t size) {
  if (size > kLargestSmall) {
    if (size > SIZE_MAX - kAlignment) return nullptr;
    char* block = static_cast<char*>(std::malloc(size + kAlignment));
    if (block == nullptr) return nullptr;
    if (size >= kSmallestFaultedIn) FaultIn(block, (size + kAlignment) / 2);
    return WithHeader(block + kAlignment - kHeader, 0);
  }
  const std::size_t size_class = ClassOf(size);
  if (FreeBlock* block = free_blocks[size_class]) {
    free_blocks[size_class] = block->next;
    // The next block of the list is far from this one: fetch it while this one is in use.
    __builtin_prefetch(block->next);
    return block;
  }
  const std::size_t bytes = size_class * kAlignment;
  if (static_cast<std::size_t>(chunk_end - chunk_next) < bytes) {
    char* chunk = static_cast<char*>(std::malloc(kChunkSize));
    if (chunk == nullptr) return nullptr;
    FaultIn(chunk, kChunkSize);
    chunk_next = chunk + kAlignment - kHeader;
    chunk_end = chunk + kChunkSize;
  }
  char* header = chunk_next;
  chunk_next += bytes;
  return WithHeader(header, size_class);
}

void GiveTo(void* block, std::size_t size_class) {
  if (size_class == 0) {
    std::free(static_cast<char*>(block) - kAlignment);
  } else {
    free_blocks[size_class] = new (block) FreeBlock{free_blocks[size_class]};
  }
}

void Give(void* block) {
  if (block == nullptr) return;
  std::size_t size_class = 0;
  std::memcpy(&size_class, static_cast<char*>(block) - kHeader, kHeader);
  GiveTo(block, size_class);
}

// A block whose size the caller knows: its class follows from the size, and the block need not
// be read, only written, which does not wait for memory.
void GiveSized(void* block, std::size_t size) {
  if (block != nullptr) GiveTo(block, size > kLargestSmall ? 0 : ClassOf(size));
}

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
  return UntilAllocated([size] { return Take(size); });
}

// A block aligned more strictly than the pool's comes from posix_memalign; its operator delete
// is told the same alignment.
void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  const auto bytes = static_cast<std::size_t>(alignment);
  if (bytes <= kAlignment) return Allocate(size);
  return UntilAllocated([size, bytes] {
    void* block = nullptr;
    return posix_memalign(&block, bytes, size) == 0 ? block : nullptr;
  });
}

void GiveAligned(void* block, std::align_val_t alignment) {
  if (static_cast<std::size_t>(alignment) <= kAlignment) {
    Give(block);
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

}  // namespace pool
#endif  // CLASSQUERY_POOL

// Out of memory must reach main as std::bad_alloc, and throwing it takes memory: libstdc++
// allocates the exception on the heap, and the emergency pool it falls back on is allocated at
// start-up, so there is none when the limit left no room for it. While a Reserve lives, memory
// is set aside, and when memory runs out the new handler gives it back to the heap just before
// the exception is made.
char* reserved = nullptr;

void GiveBackReserve() {
  std::free(reserved);
  reserved = nullptr;
  throw std::bad_alloc();
}

class Reserve {
 public:
  Reserve() {
    reserved = static_cast<char*>(std::malloc(kReserveSize));
    if (reserved != nullptr) std::set_new_handler(GiveBackReserve);
  }
  ~Reserve() {
    std::set_new_handler(nullptr);
    std::free(reserved);
    reserved = nullptr;
  }
  Reserve(const Reserve&) = delete;
  Reserve& operator=(const Reserve&) = delete;

  // False when there was no memory for it, or it has been given back.
  static bool Held() { return reserved != nullptr; }
};

void WriteLine(const char* text) { std::cout << text << '\n' << std::flush; }

void WritePrompt(const char* text) { std::cout << text << std::flush; }

// Reads one word; at the end of input the word is empty. A word is whole only when white space
// or a clean end of input ended it. std::cin reads through stdio, so a failed read shows as
// ferror(stdin), not as a stream state.
std::string ReadWord() {
  std::string word;
  std::cin >> word;
  if (std::ferror(stdin) != 0) throw ReadError{errno};
  return word;
}

void GivenType(Semester semester) {
  WritePrompt("Enter type (CSCI, EGEN, or BIOB): ");
  semester.PrintType(ReadWord());
}

void GivenNumber(Semester semester) {
  WritePrompt("Enter class type and class number (ex: CSCI 112): ");
  std::string type = ReadWord();
  std::string num = ReadWord();
  semester.PrintNumber(std::move(type), std::move(num));
}

// Runs one menu cycle; returns false when the user quits.
bool Menuing(Semester semester) {
  WriteLine("Choices:");
  WriteLine("n - print class given number");
  WriteLine("t - print all classes for a given type");
  WriteLine("q - quit");
  const std::string choice = ReadWord();
  if (choice == "n") {
    GivenNumber(std::move(semester));
  } else if (choice == "t") {
    GivenType(std::move(semester));
  } else if (choice == "q") {
    return false;
  }
  return true;
}

// Writes "classquery: WHAT[: WHY]" to standard error; returns the exit status 1.
int Fail(const char* what, const char* why = nullptr) {
  std::cerr << "classquery: " << what;
  if (why != nullptr) std::cerr << ": " << why;
  std::cerr << '\n';
  return 1;
}

}  // namespace

#ifdef CLASSQUERY_POOL
// Every replaceable form of operator new and delete goes to the pool.
void* operator new(std::size_t size) { return pool::Allocate(size); }
void* operator new[](std::size_t size) { return pool::Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t& /*unused*/) noexcept {
  return pool::OrNull([size] { return pool::Allocate(size); });
}
void* operator new[](std::size_t size, const std::nothrow_t& /*unused*/) noexcept {
  return pool::OrNull([size] { return pool::Allocate(size); });
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return pool::AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return pool::AllocateAligned(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment,
                   const std::nothrow_t& /*unused*/) noexcept {
  return pool::OrNull([size, alignment] { return pool::AllocateAligned(size, alignment); });
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t& /*unused*/) noexcept {
  return pool::OrNull([size, alignment] { return pool::AllocateAligned(size, alignment); });
}
void operator delete(void* block) noexcept { pool::Give(block); }
void operator delete[](void* block) noexcept { pool::Give(block); }
void operator delete(void* block, std::size_t size) noexcept { pool::GiveSized(block, size); }
void operator delete[](void* block, std::size_t size) noexcept { pool::GiveSized(block, size); }
void operator delete(void* block, const std::nothrow_t& /*unused*/) noexcept { pool::Give(block); }
void operator delete[](void* block, const std::nothrow_t& /*unused*/) noexcept {
  pool::Give(block);
}
void operator delete(void* block, std::align_val_t alignment) noexcept {
  pool::GiveAligned(block, alignment);
}
void operator delete[](void* block, std::align_val_t alignment) noexcept {
  pool::GiveAligned(block, alignment);
}
void operator delete(void* block, std::size_t /*size*/, std::align_val_t alignment) noexcept {
  pool::GiveAligned(block, alignment);
}
void operator delete[](void* block, std::size_t /*size*/, std::align_val_t alignment) noexcept {
  pool::GiveAligned(block, alignment);
}
void operator delete(void* block, std::align_val_t alignment,
                     const std::nothrow_t& /*unused*/) noexcept {
  pool::GiveAligned(block, alignment);
}
void operator delete[](void* block, std::align_val_t alignment,
                       const std::nothrow_t& /*unused*/) noexcept {
  pool::GiveAligned(block, alignment);
}
#endif  // CLASSQUERY_POOL

int main(int argc, char* argv[]) try {
  if (argc != 1 && argc != 2) {
    std::cerr << "Need one commandline arg, which is filepath\n";
    return 2;
  }
  KeepFreedMemory();
  const Reserve reserve;
  if (!Reserve::Held()) return Fail("out of memory");
  // A failed write ends the run: nobody would see what follows. Out of memory while reading a
  // word must throw, not pass for the end of input.
  std::cout.exceptions(std::ios::badbit);
  std::cin.exceptions(std::ios::badbit);
  // Writing to std::cerr would flush a std::cout that has failed, and throw again.
  std::cerr.tie(nullptr);

  if (argc == 1) WriteLine("Okay, I suppose you don't need a command line arg");
  CatalogueBuffer buffer(argc == 1 ? kDefaultPath : argv[1]);
  std::istream file(&buffer);
  Semester semester;
  semester.Read(file);
  // The menu comes back until the user quits or standard input is exhausted.
  while (Menuing(semester) && !std::cin.eof()) {
  }
  return 0;
} catch (const std::bad_alloc&) {
  return Fail("out of memory");
} catch (const ReadError& e) {
  return Fail("read error", std::strerror(e.error));
} catch (const std::ios_base::failure&) {
  // Only std::cout throws it: the catalogue's stream fails inside Read. errno still holds the
  // failed write's error; read it before anything else can change it.
  const int error = errno;
  return Fail("write error", std::strerror(error));
}
