// For the unit tests: makes a standard descriptor another file while an object lives.

#ifndef CLASSQUERY_TESTS_DESCRIPTOR_H_
#define CLASSQUERY_TESTS_DESCRIPTOR_H_

#include <unistd.h>

#include <cstdio>

// Makes descriptor `standard` a copy of `fd` while it lives, and puts the earlier file back. What
// stdio holds is flushed first, so that it goes where it was meant to.
class DescriptorAs {
 public:
  DescriptorAs(int standard, int fd) : standard_(standard), saved_(dup(standard)) {
    std::fflush(nullptr);
    dup2(fd, standard_);
  }
  ~DescriptorAs() {
    std::fflush(nullptr);
    dup2(saved_, standard_);
    close(saved_);
  }
  DescriptorAs(const DescriptorAs&) = delete;
  DescriptorAs& operator=(const DescriptorAs&) = delete;

 private:
  int standard_;
  int saved_;
};

#endif  // CLASSQUERY_TESTS_DESCRIPTOR_H_
