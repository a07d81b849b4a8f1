// The program's lines on standard error: "classquery: WHAT" or "classquery: WHAT: WHY", and the
// argument error. Every one of them is written here, and each line
// - allocates nothing, so that it can also say that memory ran out: it is built in a buffer of
//   its own;
// - goes out in one write(2) when it fits that buffer, so that on a pipe a line of up to
//   PIPE_BUF bytes (4,096 on Linux) never mixes with another program's; a longer one may;
// - shows a WHAT that holds control bytes in the shell's $'...' quoting, so that a path stays
//   on one line and sends nothing to the terminal;
// - ends no run by a signal: SIGPIPE and SIGXFSZ that its write raises are taken back, and the
//   signal mask is put back as it was. A write that fails, but for an interruption or a full
//   non-blocking pipe, is given up: there is nowhere left to say so.

#ifndef CLASSQUERY_DIAGNOSTIC_H_
#define CLASSQUERY_DIAGNOSTIC_H_

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <initializer_list>

namespace diagnostic {

constexpr std::size_t kLineSize = std::size_t{64} * 1024;

// The line being built, and how much of it is filled. Static storage, so that saying that memory
// ran out needs no memory, not even a stack page more.
inline char line[kLineSize];
inline std::size_t filled = 0;

// Writes `size` bytes of `data` to standard error whole: a partial write goes on from where it
// ended, and a standard error that would block (O_NONBLOCK) is waited for.
inline void WriteAll(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(STDERR_FILENO, data, size);
    if (written >= 0) {
      data += written;
      size -= static_cast<std::size_t>(written);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd standard_error{STDERR_FILENO, POLLOUT, 0};
      poll(&standard_error, 1, -1);
    } else if (errno != EINTR) {
      return;
    }
  }
}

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
  WriteAll(line, filled);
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

// A byte below a space, or DEL.
inline bool IsControl(unsigned char byte) {
  constexpr unsigned char kSpace = 0x20;
  constexpr unsigned char kDelete = 0x7f;
  return byte < kSpace || byte == kDelete;
}

// Adds `byte` as \xHH.
inline void AppendHex(unsigned char byte) {
  constexpr char kDigits[] = "0123456789abcdef";
  constexpr unsigned kBase = sizeof kDigits - 1;
  const char escaped[] = {'\\', 'x', kDigits[byte / kBase], kDigits[byte % kBase]};
  Append(escaped, sizeof escaped);
}

// Adds `text` as it is when it holds no control byte, else in $'...' quoting: a tab, a line end
// and a carriage return as \t, \n and \r, any other control byte as \xHH, and a quote and a
// backslash escaped.
inline void AppendQuoted(const char* text) {
  const std::size_t size = std::strlen(text);
  const auto* const bytes = reinterpret_cast<const unsigned char*>(text);
  if (std::none_of(bytes, bytes + size, IsControl)) {
    Append(text, size);
    return;
  }
  Append("$'");
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char byte = bytes[i];
    if (byte == '\t') {
      Append("\\t");
    } else if (byte == '\n') {
      Append("\\n");
    } else if (byte == '\r') {
      Append("\\r");
    } else if (IsControl(byte)) {
      AppendHex(byte);
    } else if (byte == '\'' || byte == '\\') {
      const char escaped[] = {'\\', text[i]};
      Append(escaped, sizeof escaped);
    } else {
      Append(text + i, 1);
    }
  }
  Append("'");
}

// Says "classquery: WHAT", and ": WHY" when there is a WHY, on one line; WHAT may be a path.
inline void Say(const char* what, const char* why = nullptr) {
  Append("classquery: ");
  AppendQuoted(what);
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
