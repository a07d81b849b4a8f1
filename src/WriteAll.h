// The one write routine of standard output (StandardOutput.h) and standard error
// (Diagnostic.h): it writes a whole buffer to a descriptor, whatever kind of file it is, and
// allocates nothing, so that it can also say that memory ran out.

#ifndef CLASSQUERY_WRITEALL_H_
#define CLASSQUERY_WRITEALL_H_

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

// Writes `size` bytes of `data` to `descriptor`; returns 0, or the errno of the write or the
// poll that failed. A partial write goes on from where it ended, an interrupted write or poll is
// made again, and a descriptor that would block (O_NONBLOCK) is waited for. A write that writes
// nothing fails with ENOSPC (no room left), rather than being made again without end.
[[nodiscard]] inline int WriteAll(int descriptor, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(descriptor, data, size);
    if (written > 0) {
      data += written;
      size -= static_cast<std::size_t>(written);
    } else if (written == 0) {
      return ENOSPC;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd room{descriptor, POLLOUT, 0};
      if (poll(&room, 1, -1) == -1 && errno != EINTR) return errno;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

#endif  // CLASSQUERY_WRITEALL_H_
