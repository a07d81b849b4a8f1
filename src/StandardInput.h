// Standard input's stream buffer for the whole run: std::cin reads every menu and dialogue word
// through it with read(2), and a read that fails keeps its errno at once, for the run's last line
// ("classquery: read error: REASON"). Nothing that runs after the failed call, such as the
// allocations of a word that grows, can change the reason said. A standard input that would
// block (another user of it made it non-blocking) is waited for with poll, and a read or a poll
// that a signal interrupted is made again, so a word that a wait cut is read whole.
//
// Only a read that returns 0 is the end of input, and the buffer never reads after it: a
// terminal's read after the end of input (Ctrl-D) would wait for more. A read that failed once
// fails again. Either way underflow says the end, so that the word being read stops there, and
// the caller tells the two apart by error().
//
// The one object installs itself into std::cin when it is made and puts the earlier buffer back
// when it is destroyed. It reads nothing until std::cin asks for input: the menu comes first.

#ifndef CLASSQUERY_STANDARDINPUT_H_
#define CLASSQUERY_STANDARDINPUT_H_

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <iostream>
#include <streambuf>

class StandardInput : public std::streambuf {
 public:
  // A pipe's capacity on Linux, 16 pages: one read takes all that a full pipe holds. The pages
  // that no read reaches are never faulted in.
  static constexpr std::size_t kBufferSize = std::size_t{64} * 1024;

  StandardInput() : earlier_(std::cin.rdbuf(this)) {}
  ~StandardInput() override { std::cin.rdbuf(earlier_); }
  StandardInput(const StandardInput&) = delete;
  StandardInput& operator=(const StandardInput&) = delete;

  // The errno of the read or the poll that failed, or 0.
  [[nodiscard]] int error() const { return error_; }

 protected:
  int_type underflow() override {
    while (!ended_ && error_ == 0) {
      const ssize_t got = read(STDIN_FILENO, buffer_, kBufferSize);
      if (got > 0) {
        setg(buffer_, buffer_, buffer_ + got);
        return traits_type::to_int_type(*gptr());
      }
      if (got == 0) {
        ended_ = true;
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        WaitForInput();
      } else if (errno != EINTR) {
        error_ = errno;
      }
    }
    return traits_type::eof();
  }

 private:
  // Waits until standard input has input, or its other end is closed (POLLHUP, always reported),
  // when the next read brings the end of input.
  void WaitForInput() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    while (poll(&input, 1, -1) == -1) {
      if (errno != EINTR) {
        error_ = errno;
        return;
      }
    }
  }

  char buffer_[kBufferSize];
  std::streambuf* earlier_;
  int error_ = 0;
  bool ended_ = false;
};

#endif  // CLASSQUERY_STANDARDINPUT_H_
