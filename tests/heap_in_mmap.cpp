// A test tool, preloaded into classquery (LD_PRELOAD) by hostile_test.sh: at load it maps a page
// just above the program break, so that the break cannot move and glibc's malloc grows the heap
// with mmap instead, after a brk that fails with ENOMEM. It says so on standard error, which the
// test then sees, when the page cannot be mapped there.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace {

[[gnu::constructor]] void MapAboveTheBreak() {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto top = (reinterpret_cast<std::uintptr_t>(sbrk(0)) + page - 1) / page * page;
  void* const wanted = reinterpret_cast<void*>(top);
  // MAP_FIXED_NOREPLACE (Linux 4.17) fails rather than replace a mapping; an older kernel takes
  // it as a hint, and the page may land elsewhere.
  if (mmap(wanted, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0) !=
      wanted) {
    const char message[] = "heap_in_mmap: no page could be mapped above the break\n";
    if (write(STDERR_FILENO, message, sizeof message - 1) < 0) _exit(125);
  }
}

}  // namespace
