// The stream buffer of the catalogue file. It reads with read(2) from a descriptor of its own, so
// that every standard library sees a failed read alike: it throws std::ios_base::failure, which
// makes the stream bad, and only a read that returns 0 is the end of the file.
//
// At the end of a regular file the buffer checks that the file did not change while it was
// read: its size and its modification time must be those it had at the open, or what was read
// may mix two versions of the file, and the read fails the same way; so does an fstat that
// fails. So does a count of bytes read other than the size of the open, as when a read on a
// network file system ends the file early after another client cut it; that count is compared
// only for a file that held blocks at the open, since a sysfs or procfs file holds none and its
// size is not its content's. A change of metadata (permissions, owner, links, a rename, the
// access time) changes neither size nor time, and the file loads whole. The check cannot see a
// rewrite whose modification time was put back, a write already under way at the open, a writer
// through mmap, or a change within one tick of the file system's time stamps.
//
// A path that cannot be opened reads as an empty file.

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
#include <vector>

class CatalogueBuffer : public std::streambuf {
 public:
  explicit CatalogueBuffer(const char* path) : buffer_(kBufferSize), fd_(Open(path)) {
    if (fd_ != -1 && fstat(fd_, &opened_) != 0) failed_ = true;
  }
  ~CatalogueBuffer() override {
    if (fd_ != -1) close(fd_);
  }
  CatalogueBuffer(const CatalogueBuffer&) = delete;
  CatalogueBuffer& operator=(const CatalogueBuffer&) = delete;

 protected:
  int_type underflow() override {
    if (fd_ == -1) return traits_type::eof();
    if (!failed_) {
      ssize_t got = 0;
      do {
        got = read(fd_, buffer_.data(), buffer_.size());
      } while (got == -1 && errno == EINTR);
      if (got > 0) {
        read_ += got;
        setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
        return traits_type::to_int_type(*gptr());
      }
      failed_ = got == -1 || Changed();
      if (!failed_) return traits_type::eof();
    }
    // A read that failed once fails again: a catalogue read short is never taken for a whole one.
    throw std::ios_base::failure("catalogue read failed");
  }

 private:
  static constexpr std::size_t kBufferSize = std::size_t{64} * 1024;

  // Opens `path` on a descriptor above the standard ones, or returns -1: a closed standard
  // descriptor must stay closed, or the catalogue would be read or written as if it were standard
  // input or output. O_NOCTTY: a terminal opened by a session leader without one would become
  // its controlling terminal.
  static int Open(const char* path) {
    int fd = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 && fd <= 2) {
      const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
      close(fd);
      fd = moved;
    }
    return fd;
  }

  static bool SameTime(const timespec& left, const timespec& right) {
    return left.tv_sec == right.tv_sec && left.tv_nsec == right.tv_nsec;
  }

  // At the end of a regular file: whether its size or modification time is no longer that of the
  // open, a file that held blocks at the open read to another size, or fstat fails. A pipe or a
  // device has nothing to compare.
  [[nodiscard]] bool Changed() const {
    if (!S_ISREG(opened_.st_mode)) return false;
    struct stat now {};
    return fstat(fd_, &now) != 0 || now.st_size != opened_.st_size ||
           !SameTime(now.st_mtim, opened_.st_mtim) ||
           (opened_.st_blocks > 0 && read_ != opened_.st_size);
  }

  std::vector<char> buffer_;
  int fd_;
  struct stat opened_ {};
  off_t read_ = 0;
  bool failed_ = false;
};

#endif  // CLASSQUERY_CATALOGUEBUFFER_H_
