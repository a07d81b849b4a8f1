// A write(2) and a poll(2) for the unit tests of WriteAll that write less, write nothing or fail,
// as told, and count their calls: the writes to one descriptor, and every poll while it is
// named. They replace the C library's in the test binary that links failing_write.cpp; the
// other calls are served as usual.

#ifndef CLASSQUERY_TESTS_FAILING_WRITE_H_
#define CLASSQUERY_TESTS_FAILING_WRITE_H_

#include <cstddef>
#include <initializer_list>

namespace failing_write {

// What one write does: write at most `most` bytes, or, when `error` is not 0, fail with it.
struct Step {
  std::size_t most;
  int error;
};

inline Step AtMost(std::size_t bytes) { return {bytes, 0}; }
inline Step Fail(int error) { return {0, error}; }

// From now on the writes to `fd` take `writes` in turn, and the polls fail with `poll_errors`
// in turn; after them each call is the system's. The counts start again from 0.
void Script(int fd, std::initializer_list<Step> writes, std::initializer_list<int> poll_errors);

// Stops acting on the descriptor.
void Stop();

// The writes to the descriptor, and the polls, since Script.
int Writes();
int Polls();

}  // namespace failing_write

#endif  // CLASSQUERY_TESTS_FAILING_WRITE_H_
