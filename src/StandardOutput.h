// Standard output's stream buffer for the whole run: std::cout writes the dialogue and every
// course line through it with WriteAll (WriteAll.h), and a write that fails keeps its errno at
// once, for the run's last line ("classquery: write error: REASON"). Nothing that runs after the
// failed call, the unwinding and the destructors it runs among them, can change the reason said.
// A flush writes what is buffered in one call unless the call writes less; a partial write goes
// on from where it ended, and a standard output that would block (O_NONBLOCK) is waited for.
//
// The one object installs itself into std::cout when it is made and puts the earlier buffer back
// when it is destroyed, before std::cout is flushed for the last time at exit.

#ifndef CLASSQUERY_STANDARDOUTPUT_H_
#define CLASSQUERY_STANDARDOUTPUT_H_

#include <unistd.h>

#include <cstddef>
#include <iostream>
#include <streambuf>

#include "WriteAll.h"

class StandardOutput : public std::streambuf {
 public:
  StandardOutput() : earlier_(std::cout.rdbuf(this)) { setp(buffer_, buffer_ + kBufferSize); }
  ~StandardOutput() override { std::cout.rdbuf(earlier_); }
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  // The errno of the write that failed, or 0.
  [[nodiscard]] int error() const { return error_; }

 protected:
  int_type overflow(int_type character) override {
    if (sync() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(character, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(character);
      pbump(1);
    }
    return traits_type::not_eof(character);
  }

  int sync() override {
    const int error = WriteAll(STDOUT_FILENO, pbase(), static_cast<std::size_t>(pptr() - pbase()));
    if (error != 0) {
      error_ = error;
      return -1;
    }
    setp(buffer_, buffer_ + kBufferSize);
    return 0;
  }

 private:
  static constexpr std::size_t kBufferSize = std::size_t{64} * 1024;

  char buffer_[kBufferSize];
  std::streambuf* earlier_;
  int error_ = 0;
};

#endif  // CLASSQUERY_STANDARDOUTPUT_H_
