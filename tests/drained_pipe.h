// For the unit tests: a pipe whose reader comes a tenth of a second late, from an alarm's signal
// handler, so that a write that waits for room in it goes on. (No thread or child: under
// qemu-i386 neither starts.)

#ifndef CLASSQUERY_TESTS_DRAINED_PIPE_H_
#define CLASSQUERY_TESTS_DRAINED_PIPE_H_

#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <string>

namespace drained_pipe {

// The read end being drained and what was taken from it, where the signal handler reaches them.
inline int reader = -1;
inline char taken[std::size_t{1} << 18];
inline std::size_t taken_size = 0;

inline void Drain(int /*signal*/) {
  for (ssize_t n = 0; (n = read(reader, taken + taken_size, sizeof taken - taken_size)) > 0;) {
    taken_size += static_cast<std::size_t>(n);
  }
}

}  // namespace drained_pipe

// From when it is made, the non-blocking read end `fd` is drained a tenth of a second later;
// Taken() stops that, takes what is left, and gives all that was read, at most kRoom bytes.
class DrainedLater {
 public:
  static constexpr std::size_t kRoom = sizeof drained_pipe::taken;

  explicit DrainedLater(int fd) {
    drained_pipe::reader = fd;
    drained_pipe::taken_size = 0;
    struct sigaction drain {};
    drain.sa_handler = drained_pipe::Drain;
    const itimerval in_a_while{{0, 0}, {0, 100000}};
    armed_ = sigaction(SIGALRM, &drain, &before_) == 0 &&
             setitimer(ITIMER_REAL, &in_a_while, nullptr) == 0;
  }
  ~DrainedLater() { Stop(); }
  DrainedLater(const DrainedLater&) = delete;
  DrainedLater& operator=(const DrainedLater&) = delete;

  // Whether the alarm was set.
  [[nodiscard]] bool armed() const { return armed_; }

  std::string Taken() {
    Stop();
    drained_pipe::Drain(0);
    return std::string(drained_pipe::taken, drained_pipe::taken_size);
  }

 private:
  void Stop() {
    if (stopped_) return;
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &before_, nullptr);
    stopped_ = true;
  }

  struct sigaction before_ {};
  bool armed_ = false;
  bool stopped_ = false;
};

#endif  // CLASSQUERY_TESTS_DRAINED_PIPE_H_
