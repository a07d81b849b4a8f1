// The unit tests' write and poll (failing_write.h). The system's calls are reached through
// syscall(2) and ppoll(3), which these leave alone. Fortified, the C library's poll is an inline
// function of <poll.h>, which clang will not see defined again: this file alone goes without.

#undef _FORTIFY_SOURCE
#include "failing_write.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {

constexpr std::size_t kMostSteps = 8;

int scripted_fd = -1;
failing_write::Step writes[kMostSteps];
std::size_t write_steps = 0;
int poll_errors[kMostSteps];
std::size_t poll_steps = 0;
int write_calls = 0;
int poll_calls = 0;

}  // namespace

void failing_write::Script(int fd, std::initializer_list<Step> steps,
                           std::initializer_list<int> errors) {
  scripted_fd = fd;
  write_steps = 0;
  for (const Step& step : steps) {
    if (write_steps < kMostSteps) writes[write_steps++] = step;
  }
  poll_steps = 0;
  for (const int error : errors) {
    if (poll_steps < kMostSteps) poll_errors[poll_steps++] = error;
  }
  write_calls = 0;
  poll_calls = 0;
}

void failing_write::Stop() { scripted_fd = -1; }

int failing_write::Writes() { return write_calls; }

int failing_write::Polls() { return poll_calls; }

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
  if (fd == scripted_fd) {
    const int call = write_calls++;
    if (static_cast<std::size_t>(call) < write_steps) {
      const failing_write::Step step = writes[call];
      if (step.error != 0) {
        errno = step.error;
        return -1;
      }
      if (step.most < count) count = step.most;
      if (count == 0) return 0;
    }
  }
  return syscall(SYS_write, fd, buf, count);
}

extern "C" int poll(pollfd* fds, nfds_t nfds, int timeout) {
  if (scripted_fd != -1) {
    const int call = poll_calls++;
    if (static_cast<std::size_t>(call) < poll_steps) {
      errno = poll_errors[call];
      return -1;
    }
  }
  constexpr int kPerSecond = 1000;
  constexpr long kNanosecondsPerMillisecond = 1000000;
  const timespec wait{timeout / kPerSecond, timeout % kPerSecond * kNanosecondsPerMillisecond};
  return ppoll(fds, nfds, timeout < 0 ? nullptr : &wait, nullptr);
}
