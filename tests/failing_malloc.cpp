// A test tool, preloaded into classquery (LD_PRELOAD): it counts the calls of the allocation
// functions and fails one of them as memory that has run out would. From the environment:
//   FAILING_MALLOC_AT     N: the Nth call fails (counted from 1); unset or 0, none does
//   FAILING_MALLOC_FROM   set: every call from the Nth on fails, not the Nth alone
//   FAILING_MALLOC_COUNT  a file to which the number of calls is written at exit
// glibc's own allocator serves the calls that do not fail.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

unsigned long calls = 0;
unsigned long fail_at = 0;
bool fail_from = false;
bool configured = false;

// Counts a call; true when it is to fail. Reads the environment at the first call, which may
// come before any constructor of this library has run.
bool Fails() {
  if (!configured) {
    configured = true;
    if (const char* at = std::getenv("FAILING_MALLOC_AT")) fail_at = std::strtoul(at, nullptr, 10);
    fail_from = std::getenv("FAILING_MALLOC_FROM") != nullptr;
  }
  ++calls;
  if (fail_at == 0 || calls < fail_at || (calls > fail_at && !fail_from)) return false;
  errno = ENOMEM;
  return true;
}

// Writes the number of calls, without allocating.
[[gnu::destructor]] void WriteCount() {
  const char* path = std::getenv("FAILING_MALLOC_COUNT");
  if (path == nullptr) return;
  char digits[24];
  char* start = digits + sizeof digits;
  *--start = '\n';
  unsigned long count = calls;
  do {
    *--start = static_cast<char>('0' + count % 10);
    count /= 10;
  } while (count != 0);
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd == -1) return;
  const auto length = static_cast<std::size_t>(digits + sizeof digits - start);
  if (write(fd, start, length) != static_cast<ssize_t>(length)) std::abort();
  close(fd);
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) { return Fails() ? nullptr : __libc_malloc(size); }

void* calloc(std::size_t count, std::size_t size) {
  return Fails() ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) {
  return Fails() ? nullptr : __libc_realloc(block, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
  return Fails() ? nullptr : __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return Fails() ? nullptr : __libc_memalign(alignment, size);
}

int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
  if (Fails()) return ENOMEM;
  void* aligned = __libc_memalign(alignment, size);
  if (aligned == nullptr) return ENOMEM;
  *block = aligned;
  return 0;
}

}  // extern "C"
