// The unit tests' read (failing_read.h). It answers through readv, which it leaves alone; it
// includes no <unistd.h>, whose fortified read would clash with this definition.

#include "failing_read.h"

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>

namespace {

int countdown = 0;
int reads = 0;

}  // namespace

void failing_read::EndAt(int n) { countdown = n; }

int failing_read::Reads() { return reads; }

extern "C" ssize_t read(int fd, void* buffer, std::size_t count) {
  ++reads;
  if (countdown > 0 && --countdown == 0) return 0;
  iovec one{buffer, count};
  return readv(fd, &one, 1);
}
