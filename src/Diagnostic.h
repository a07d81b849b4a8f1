// The program's lines on standard error: "classquery: WHAT" or "classquery: WHAT: WHY", and the
// argument error. Every one of them is written here, and each line
// - allocates nothing, so that it can also say that memory ran out: it is built in a buffer of
//   its own;
// - goes out in one write(2) when it fits that buffer, so that on a pipe a line of up to
//   PIPE_BUF bytes (4,096 on Linux) never mixes with another program's; a longer one may;
// - shows a WHAT as it is only when it is well-formed UTF-8 that holds no control (C0, DEL, C1,
//   U+2028, U+2029 and the bidirectional controls), else in the shell's $'...' quoting, with
//   each byte of a control or of a sequence that is not UTF-8 as \xHH: a path stays on one line,
//   sends no control to the terminal, and bash in a UTF-8 locale decodes its quoted form back to
//   its bytes. Any other character, an invisible one such as U+200B too, is "printable" here and
//   goes out as it is;
// - ends no run by a signal: SIGPIPE and SIGXFSZ that its write raises are taken back, and the
//   signal mask is put back as it was. WriteAll (WriteAll.h) writes it, and a line whose write
//   fails is given up: there is nowhere left to say so.

#ifndef CLASSQUERY_DIAGNOSTIC_H_
#define CLASSQUERY_DIAGNOSTIC_H_

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <iterator>

#include "WriteAll.h"

namespace diagnostic {

constexpr std::size_t kLineSize = std::size_t{64} * 1024;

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

// The well-formed UTF-8 sequences, as Unicode's table of them gives them: for each range of
// first bytes, the sequence's length and the range of its second byte; each later byte is a
// continuation byte. The second byte's ranges leave out overlong forms, the surrogates U+D800 to
// U+DFFF and what is past U+10FFFF.
struct Sequence {
  unsigned char first_low, first_high;
  std::size_t length;
  unsigned char second_low, second_high;
};
constexpr unsigned char kContinuationLow = 0x80;
constexpr unsigned char kContinuationHigh = 0xbf;
constexpr Sequence kSequences[] = {
    {0x00, 0x7f, 1, 0, 0},        // U+0000 to U+007F
    {0xc2, 0xdf, 2, 0x80, 0xbf},  // U+0080 to U+07FF
    {0xe0, 0xe0, 3, 0xa0, 0xbf},  // U+0800 to U+0FFF
    {0xe1, 0xec, 3, 0x80, 0xbf},  // U+1000 to U+CFFF
    {0xed, 0xed, 3, 0x80, 0x9f},  // U+D000 to U+D7FF
    {0xee, 0xef, 3, 0x80, 0xbf},  // U+E000 to U+FFFF
    {0xf0, 0xf0, 4, 0x90, 0xbf},  // U+10000 to U+3FFFF
    {0xf1, 0xf3, 4, 0x80, 0xbf},  // U+40000 to U+FFFFF
    {0xf4, 0xf4, 4, 0x80, 0x8f},  // U+100000 to U+10FFFF
};

// The controls that take more than one byte: all bytes but the last, and the range of the last.
struct MultibyteControl {
  const char* start;
  unsigned char last_low, last_high;
};
constexpr MultibyteControl kMultibyteControls[] = {
    {"\xc2", 0x80, 0x9f},      // U+0080 to U+009F, the C1 controls
    {"\xd8", 0x9c, 0x9c},      // U+061C, the Arabic letter mark
    {"\xe2\x80", 0x8e, 0x8f},  // U+200E and U+200F, the left-to-right and right-to-left marks
    {"\xe2\x80", 0xa8, 0xae},  // U+2028 to U+202E: the line and paragraph separators, the
                               // bidirectional embeddings and overrides
    {"\xe2\x81", 0xa6, 0xa9},  // U+2066 to U+2069, the bidirectional isolates
};

// The length of the printable character whose UTF-8 starts `bytes`, or 0 when none starts there:
// at a control, or at a byte that does not start a well-formed sequence. The terminating NUL is
// no continuation byte, so a sequence cut short by it ends there.
inline std::size_t PrintableLength(const unsigned char* bytes) {
  const auto* const sequence =
      std::find_if(std::begin(kSequences), std::end(kSequences), [bytes](const Sequence& row) {
        return bytes[0] >= row.first_low && bytes[0] <= row.first_high;
      });
  if (sequence == std::end(kSequences)) return 0;
  const std::size_t length = sequence->length;
  if (length == 1) return IsControl(bytes[0]) ? 0 : 1;
  if (bytes[1] < sequence->second_low || bytes[1] > sequence->second_high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (bytes[i] < kContinuationLow || bytes[i] > kContinuationHigh) return 0;
  }
  for (const MultibyteControl& control : kMultibyteControls) {
    if (std::strlen(control.start) == length - 1 &&
        std::memcmp(bytes, control.start, length - 1) == 0 &&
        bytes[length - 1] >= control.last_low && bytes[length - 1] <= control.last_high) {
      return 0;
    }
  }
  return length;
}

// Whether the first `size` bytes of `bytes` are printable characters in UTF-8 and nothing else.
inline bool IsPrintable(const unsigned char* bytes, std::size_t size) {
  for (std::size_t i = 0, length = 0; i < size; i += length) {
    length = PrintableLength(bytes + i);
    if (length == 0) return false;
  }
  return true;
}

// Adds `text` as it is when it is all printable characters in UTF-8, else in $'...' quoting: a
// tab, a line end and a carriage return as \t, \n and \r, each other byte of a control or of a
// sequence that is not well-formed UTF-8 as \xHH, a quote and a backslash escaped, and the other
// printable characters as they are.
inline void AppendQuoted(const char* text) {
  const std::size_t size = std::strlen(text);
  const auto* const bytes = reinterpret_cast<const unsigned char*>(text);
  if (IsPrintable(bytes, size)) {
    Append(text, size);
    return;
  }
  Append("$'");
  for (std::size_t i = 0; i < size;) {
    const unsigned char byte = bytes[i];
    const std::size_t length = PrintableLength(bytes + i);
    if (byte == '\t') {
      Append("\\t");
    } else if (byte == '\n') {
      Append("\\n");
    } else if (byte == '\r') {
      Append("\\r");
    } else if (length == 0) {
      AppendHex(byte);
    } else if (byte == '\'' || byte == '\\') {
      const char escaped[] = {'\\', text[i]};
      Append(escaped, sizeof escaped);
    } else {
      Append(text + i, length);
    }
    i += length > 0 ? length : 1;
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
