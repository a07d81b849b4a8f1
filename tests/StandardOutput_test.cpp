// Standard output's stream buffer: it serves std::cout while it lives, a flush writes what is
// buffered, and a write that fails makes the stream bad and keeps its errno, whatever errno
// holds afterwards.

#include "StandardOutput.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>

#include "descriptor.h"

namespace {

TEST(StandardOutputTest, FlushWritesWhatIsBuffered) {
  FILE* file = std::tmpfile();
  const std::string long_line(200000, 'x');
  std::string got;
  {
    const DescriptorAs redirected(STDOUT_FILENO, fileno(file));
    const StandardOutput output;
    EXPECT_EQ(std::cout.rdbuf(), &output);
    std::cout << "Choices:" << '\n' << std::flush;
    std::cout << long_line << '\n' << std::flush;
    EXPECT_TRUE(std::cout.good());
    EXPECT_EQ(output.error(), 0);
  }
  std::rewind(file);
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) got += static_cast<char>(c);
  std::fclose(file);
  EXPECT_EQ(got, "Choices:\n" + long_line + "\n");
}

TEST(StandardOutputTest, FailedWriteKeepsItsErrno) {
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full == -1) GTEST_SKIP() << "there is no /dev/full here to write to";
  std::streambuf* const before = std::cout.rdbuf();
  {
    const DescriptorAs redirected(STDOUT_FILENO, full);
    const StandardOutput output;
    std::cout << "Choices:\n" << std::flush;
    errno = 0;
    EXPECT_TRUE(std::cout.bad());
    EXPECT_EQ(output.error(), ENOSPC);
  }
  close(full);
  std::cout.clear();
  EXPECT_EQ(std::cout.rdbuf(), before) << "the earlier buffer put back";
}

}  // namespace
