// The process's memory setup, as main sets it: the heap keeps the memory that one menu cycle
// frees for the next (KeepFreedMemory), and a reserve is set aside so that running out of memory
// can still be thrown as std::bad_alloc and said (Reserve). MemoryPolicy.cpp defines them and,
// built with CLASSQUERY_POOL, the program's operator new and delete, which <new> declares.

#ifndef CLASSQUERY_MEMORYPOLICY_H_
#define CLASSQUERY_MEMORYPOLICY_H_

#include <cstddef>

namespace memory {

// Enough for libstdc++ to make one std::bad_alloc and unwind.
constexpr std::size_t kReserveSize = std::size_t{16} * 1024;

// Every block is served from the heap, and freed memory is kept: the next menu cycle reuses the
// same pages instead of faulting them in anew.
void KeepFreedMemory();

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

}  // namespace memory

#endif  // CLASSQUERY_MEMORYPOLICY_H_
