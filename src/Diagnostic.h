// The program's lines on standard error: "classquery: WHAT" or "classquery: WHAT: WHY", and the
// argument error. Every one of them is written here, and each line
// - allocates nothing, so that it can also say that memory ran out: it is built in a buffer of
//   its own;
// - goes out in one write(2), so that on a pipe it never mixes with another program's line: the
//   buffer holds the longest line the program says, and a longer line would go out in parts;
// - ends no run by a signal: SIGPIPE and SIGXFSZ that its write raises are taken back, and the
//   signal mask is put back as it was. WriteAll (WriteAll.h) writes it, and a line whose write
//   fails is given up: there is nowhere left to say so.

#ifndef CLASSQUERY_DIAGNOSTIC_H_
#define CLASSQUERY_DIAGNOSTIC_H_

#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "WriteAll.h"

namespace diagnostic {

// "classquery: write error: " and the longest of the C library's reasons take under 100 bytes.
constexpr std::size_t kLineSize = 256;

// The line being built, and how much of it is filled. Static storage, so that saying that memory
// ran out needs no memory, not even a stack page more.
inline char line[kLineSize];
inline std::size_t filled = 0;

// Writes what is filled of the line with SIGPIPE and SIGXFSZ blocked, and takes back either one
// that the write raised; one that was pending before stays pending.
inline void Flush() {
  sigset_t quiet;
  sigemptyset(&quiet);
  sigaddset(&quiet, SIGPIPE);
  sigaddset(&quiet, SIGXFSZ);
  sigset_t pending_before;
  sigpending(&pending_before);
  sigset_t mask;
  sigprocmask(SIG_BLOCK, &quiet, &mask);
  static_cast<void>(WriteAll(STDERR_FILENO, line, filled));
  filled = 0;
  sigset_t pending_after;
  sigpending(&pending_after);
  for (const int number : {SIGPIPE, SIGXFSZ}) {
    if (sigismember(&pending_after, number) == 1 && sigismember(&pending_before, number) == 0) {
      sigset_t just_this;
      sigemptyset(&just_this);
      sigaddset(&just_this, number);
      const timespec now{};
      sigtimedwait(&just_this, nullptr, &now);
    }
  }
  sigprocmask(SIG_SETMASK, &mask, nullptr);
}

// Adds `size` bytes of `text` to the line; a line longer than the buffer goes out in parts.
inline void Append(const char* text, std::size_t size) {
  while (size > 0) {
    if (filled == kLineSize) Flush();
    const std::size_t part = size < kLineSize - filled ? size : kLineSize - filled;
    std::memcpy(line + filled, text, part);
    filled += part;
    text += part;
    size -= part;
  }
}

inline void Append(const char* text) { Append(text, std::strlen(text)); }

// Says "classquery: WHAT", and ": WHY" when there is a WHY, on one line.
inline void Say(const char* what, const char* why = nullptr) {
  Append("classquery: ");
  Append(what);
  if (why != nullptr) {
    Append(": ");
    Append(why);
  }
  Append("\n");
  Flush();
}

// Says `text` alone on a line.
inline void SayAlone(const char* text) {
  Append(text);
  Append("\n");
  Flush();
}

}  // namespace diagnostic

#endif  // CLASSQUERY_DIAGNOSTIC_H_
