// The catalogue's stream buffer: it reads a file whole, a path that cannot be opened reads as an
// empty file, a failed read makes the stream bad, so does a file that shrinks while it is read,
// and the file never takes a standard descriptor.

#include "CatalogueBuffer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <ios>
#include <istream>
#include <iterator>
#include <string>

namespace {

class CatalogueBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "catalogue_buffer_test." + std::to_string(getpid());
  }
  void TearDown() override { std::remove(path_.c_str()); }

  void Write(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }

  std::string path_;
};

std::string ReadAll(const char* path) {
  CatalogueBuffer buffer(path);
  std::istream file(&buffer);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST_F(CatalogueBufferTest, ReadsTheFileWhole) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536},
                                 std::size_t{65537}, std::size_t{300001}}) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i)
      text += static_cast<char>(i % 7 == 6 ? '\n' : 'a' + i % 26);
    Write(text);
    EXPECT_EQ(ReadAll(path_.c_str()), text) << size << " bytes";
  }
}

TEST_F(CatalogueBufferTest, PathThatCannotBeOpenedReadsAsEmpty) {
  EXPECT_EQ(ReadAll((path_ + ".missing").c_str()), "");
  EXPECT_EQ(ReadAll(""), "");
}

TEST_F(CatalogueBufferTest, FailedReadMakesTheStreamBad) {
  // A directory opens for reading, and every read of it fails.
  CatalogueBuffer buffer(::testing::TempDir().c_str());
  std::istream file(&buffer);
  EXPECT_EQ(file.get(), std::char_traits<char>::eof());
  EXPECT_TRUE(file.bad());
  file.clear();
  file.exceptions(std::ios::badbit);
  EXPECT_THROW(file.get(), std::ios_base::failure);
}

// Reads the catalogue at `path` line by line as the catalogue's loader does, changing its size
// to `size_after_first_read` once the first read has brought 64 KiB of it; returns whether the
// stream ended bad (a failed read) and sets `got` to the bytes of the lines read.
bool ReadResizedAfterFirstRead(const std::string& path, off_t size_after_first_read,
                               std::size_t& got) {
  CatalogueBuffer buffer(path.c_str());
  std::istream file(&buffer);
  std::string line;
  got = 0;
  bool resized = false;
  while (std::getline(file, line)) {
    got += line.size() + (file.eof() ? 0 : 1);
    if (!resized) {
      resized = true;
      if (truncate(path.c_str(), size_after_first_read) != 0) ADD_FAILURE() << "truncate";
    }
  }
  return file.bad();
}

TEST_F(CatalogueBufferTest, FileThatShrinksBelowWhatWasReadIsAFailedRead) {
  // 300,000 bytes in lines of 100; the first read takes 65,536 of them.
  const std::string text = [] {
    std::string lines;
    while (lines.size() < 300000) lines += std::string(99, 'x') + '\n';
    return lines;
  }();
  struct Case {
    off_t size_after;
    bool bad;
  };
  for (const Case& c : {Case{0, true}, Case{1000, true}, Case{65535, true}, Case{65536, false},
                        Case{100000, false}, Case{300000, false}, Case{400000, false}}) {
    Write(text);
    std::size_t got = 0;
    EXPECT_EQ(ReadResizedAfterFirstRead(path_, c.size_after, got), c.bad)
        << "shrunk to " << c.size_after;
    // A file that shrinks but keeps what was read, or grows, reads up to its end.
    if (!c.bad) {
      EXPECT_EQ(got, static_cast<std::size_t>(c.size_after)) << c.size_after;
    }
  }
}

TEST_F(CatalogueBufferTest, ClosedStandardDescriptorStaysClosed) {
  Write("BIOB 1,T,P\n");
  const int saved = dup(STDIN_FILENO);
  ASSERT_NE(saved, -1);
  close(STDIN_FILENO);
  std::string text;
  bool stdin_closed = false;
  {
    CatalogueBuffer buffer(path_.c_str());
    stdin_closed = fcntl(STDIN_FILENO, F_GETFD) == -1 && errno == EBADF;
    std::istream file(&buffer);
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  dup2(saved, STDIN_FILENO);
  close(saved);
  EXPECT_TRUE(stdin_closed);
  EXPECT_EQ(text, "BIOB 1,T,P\n");
}

}  // namespace
