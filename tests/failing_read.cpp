// Preloaded into classquery by the tests: once FAILING_READ_AFTER bytes have been read from
// files other than standard input, every further read of them fails with EIO, as on a failing
// disk. libstdc++ reads files with read(), libc++ with fread(); both are covered.

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// The bytes that may still be read before reads start to fail.
size_t& BytesLeft() {
  static size_t left = [] {
    const char* after = std::getenv("FAILING_READ_AFTER");
    return after != nullptr ? std::strtoul(after, nullptr, 10) : static_cast<size_t>(-1);
  }();
  return left;
}

// How many of `wanted` bytes may be read now; sets errno to EIO when none may.
size_t Allowed(size_t wanted) {
  if (BytesLeft() == 0) errno = EIO;
  return std::min(wanted, BytesLeft());
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  static const auto next = Next<ssize_t (*)(int, void*, size_t)>("read");
  if (fd == STDIN_FILENO) return next(fd, buffer, count);
  const size_t allowed = Allowed(count);
  if (allowed == 0 && count > 0) return -1;
  const ssize_t got = next(fd, buffer, allowed);
  if (got > 0) BytesLeft() -= static_cast<size_t>(got);
  return got;
}

extern "C" size_t fread(void* buffer, size_t size, size_t count, FILE* stream) {
  static const auto next = Next<size_t (*)(void*, size_t, size_t, FILE*)>("fread");
  if (stream == stdin || size == 0) return next(buffer, size, count, stream);
  const size_t allowed = Allowed(size * count) / size;
  if (allowed == 0) return 0;
  const size_t got = next(buffer, size, allowed, stream);
  BytesLeft() -= got * size;
  return got;
}
