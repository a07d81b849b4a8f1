// The stream buffer of the catalogue file. It reads with read(2) from a descriptor of its own, so
// that every standard library sees a failed read alike: it throws std::ios_base::failure, which
// makes the stream bad, and only a read that returns 0 is the end of the file. A regular file
// that is shorter at its end than what was read from it (rewritten in place while it was read)
// fails the same way. A path that cannot be opened reads as an empty file.

#ifndef CLASSQUERY_CATALOGUEBUFFER_H_
#define CLASSQUERY_CATALOGUEBUFFER_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <ios>
#include <streambuf>
#include <system_error>
#include <vector>

class CatalogueBuffer : public std::streambuf {
 public:
  explicit CatalogueBuffer(const char* path)
      : buffer_(kBufferSize), fd_(Open(path)), sized_(HasSize(fd_)) {}
  ~CatalogueBuffer() override {
    if (fd_ != -1) close(fd_);
  }
  CatalogueBuffer(const CatalogueBuffer&) = delete;
  CatalogueBuffer& operator=(const CatalogueBuffer&) = delete;

 protected:
  int_type underflow() override {
    if (fd_ == -1) return traits_type::eof();
    if (error_ == 0) {
      ssize_t got = 0;
      do {
        got = read(fd_, buffer_.data(), buffer_.size());
      } while (got == -1 && errno == EINTR);
      if (got > 0) {
        read_ += got;
        setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
        return traits_type::to_int_type(*gptr());
      }
      if (got == 0 && !ShrankWhileRead()) return traits_type::eof();
      error_ = got == 0 ? EIO : errno;
    }
    // A read that failed once fails again: a catalogue read short is never taken for a whole one.
    throw std::ios_base::failure("catalogue read failed",
                                 std::error_code(error_, std::generic_category()));
  }

 private:
  static constexpr std::size_t kBufferSize = std::size_t{64} * 1024;

  // Opens `path` on a descriptor above the standard ones: a closed standard descriptor must stay
  // closed, or the catalogue would be read or written as if it were standard input or output.
  static int Open(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && fd <= 2) {
      const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
      close(fd);
      fd = moved;
    }
    return fd;
  }

  // Whether the size of the file open on `descriptor` says how much it holds: that of a regular
  // file that is not empty when it is opened. A /proc file, a pipe or a device says nothing by
  // its size.
  static bool HasSize(int descriptor) {
    struct stat file {};
    return descriptor != -1 && fstat(descriptor, &file) == 0 && S_ISREG(file.st_mode) &&
           file.st_size > 0;
  }

  // Whether the file, at the end of reading, is shorter than what was read from it: what was read
  // is then part of an older file, or of a file being rewritten, not the file. One that grew
  // while it was read has been read up to the end that the last read met.
  [[nodiscard]] bool ShrankWhileRead() const {
    struct stat file {};
    return sized_ && fstat(fd_, &file) == 0 && file.st_size < read_;
  }

  std::vector<char> buffer_;
  int fd_;
  bool sized_;
  off_t read_ = 0;
  int error_ = 0;
};

#endif  // CLASSQUERY_CATALOGUEBUFFER_H_
