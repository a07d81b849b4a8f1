// The catalogue's stream buffer: it reads a file whole, a path that cannot be opened reads as an
// empty file, a failed read makes the stream bad, and the file never takes a standard descriptor.

#include "CatalogueBuffer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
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
