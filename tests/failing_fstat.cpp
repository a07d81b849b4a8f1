// The unit tests' fstat (failing_fstat.h). It is defined under the name that <sys/stat.h> gives
// fstat on the target (fstat64 or __fstat64_time64 on some 32-bit ones), so it is the one that
// every call in the binary reaches, and it answers through fstatat, which it leaves alone.

#include "failing_fstat.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace {

int countdown = 0;
off_t added = 0;
bool no_blocks = false;

}  // namespace

void failing_fstat::FailAt(int n) { countdown = n; }

void failing_fstat::AddToSize(off_t bytes) { added = bytes; }

void failing_fstat::ReportNoBlocks(bool none) { no_blocks = none; }

extern "C" int fstat(int fd, struct stat* buf) noexcept {
  if (countdown > 0 && --countdown == 0) {
    errno = EIO;
    return -1;
  }
  const int status = fstatat(fd, "", buf, AT_EMPTY_PATH);
  if (status == 0 && S_ISREG(buf->st_mode)) {
    buf->st_size += added;
    if (no_blocks) buf->st_blocks = 0;
  }
  return status;
}
