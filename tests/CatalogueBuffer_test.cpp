// The catalogue's stream buffer: it reads a file whole, a path that cannot be opened reads as an
// empty file, a failed read makes the stream bad and stays failed, so does a file that changes
// while it is read, whose read ends before its size or whose fstat fails, and the file never
// takes a standard descriptor. failing_fstat.cpp and failing_read.cpp, linked in, make fstat
// fail or lie and read end early when a test asks.

#include "CatalogueBuffer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <ios>
#include <istream>
#include <iterator>
#include <string>

#include "failing_fstat.h"
#include "failing_read.h"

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
  for (const std::string& path : {path_ + ".missing", std::string()}) {
    CatalogueBuffer buffer(path.c_str());
    std::istream file(&buffer);
    EXPECT_EQ(file.get(), std::char_traits<char>::eof()) << path;
    EXPECT_FALSE(file.bad()) << path;
  }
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

// 300,000 bytes in lines of 100; the first read takes 65,536 of them.
std::string HundredByteLines() {
  std::string lines;
  while (lines.size() < 300000) lines += std::string(99, 'x') + '\n';
  return lines;
}

// Sets the modification time of `path` to `seconds` and `nanoseconds`.
void SetModified(const std::string& path, time_t seconds, long nanoseconds) {
  const timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) ADD_FAILURE() << "utimensat " << path;
}

TEST_F(CatalogueBufferTest, FileDatedAfter2038OrLargerThan2GiBOpensAndReads) {
  // On a 32-bit target built without 64-bit times and offsets, fstat fails on both.
  const long long in_2040 = 2208988800LL;
  const auto seconds = static_cast<time_t>(in_2040);
  ASSERT_EQ(static_cast<long long>(seconds), in_2040) << "time_t cannot hold 2040";
  Write("BIOB 1,T,P\n");
  SetModified(path_, seconds, 0);
  EXPECT_EQ(ReadAll(path_.c_str()), "BIOB 1,T,P\n");
  // 3 GiB, sparse: the first line, then zero bytes. Only the first block is read.
  const long long three_gib = 3LL << 30;
  const auto size = static_cast<off_t>(three_gib);
  ASSERT_EQ(static_cast<long long>(size), three_gib) << "off_t cannot hold 3 GiB";
  ASSERT_EQ(truncate(path_.c_str(), size), 0);
  CatalogueBuffer buffer(path_.c_str());
  std::istream file(&buffer);
  std::string line;
  EXPECT_TRUE(std::getline(file, line));
  EXPECT_EQ(line, "BIOB 1,T,P");
}

// Reads the catalogue at `path` line by line as the catalogue's loader does, and calls `change`
// once the first read has brought 64 KiB of it; returns whether the stream ended bad, and sets
// `got` to the bytes of the lines read.
template <typename Change>
bool ReadChangedAfterFirstRead(const std::string& path, Change change, std::size_t& got) {
  CatalogueBuffer buffer(path.c_str());
  std::istream file(&buffer);
  std::string line;
  got = 0;
  bool changed = false;
  while (std::getline(file, line)) {
    got += line.size() + (file.eof() ? 0 : 1);
    if (!changed) {
      changed = true;
      change();
    }
  }
  return file.bad();
}

TEST_F(CatalogueBufferTest, FileThatChangesWhileReadIsAFailedRead) {
  const std::string text = HundredByteLines();
  const std::string path = path_;
  const auto resize = [path](off_t size) {
    return [path, size] {
      if (truncate(path.c_str(), size) != 0) ADD_FAILURE() << "truncate to " << size;
    };
  };
  // The same size, other bytes, a later time: a rewrite in place.
  const auto rewrite = [path] {
    std::fstream(path, std::ios::in | std::ios::out | std::ios::binary).seekp(200000) << "y";
    SetModified(path, 2000000000, 0);
  };
  const auto touch_nanosecond = [path] { SetModified(path, 1000000000, 1); };
  const auto append_time_put_back = [path, resize] {
    resize(400000)();
    SetModified(path, 1000000000, 0);
  };
  // Changes of metadata alone: the bytes stay as they were opened.
  const auto rename_over = [path] {
    const std::string other = path + ".new";
    std::ofstream(other, std::ios::binary) << "BIOB 1,T,P\n";
    if (std::rename(other.c_str(), path.c_str()) != 0) ADD_FAILURE() << "rename to " << path;
  };
  const auto permissions = [path] {
    if (chmod(path.c_str(), 0600) != 0) ADD_FAILURE() << "chmod " << path;
  };
  const auto linked_and_unlinked = [path] {
    const std::string link_path = path + ".link";
    if (link(path.c_str(), link_path.c_str()) != 0 || unlink(link_path.c_str()) != 0) {
      ADD_FAILURE() << "link and unlink " << link_path;
    }
  };
  const auto renamed_away_and_back = [path] {
    const std::string away = path + ".old";
    if (std::rename(path.c_str(), away.c_str()) != 0 ||
        std::rename(away.c_str(), path.c_str()) != 0) {
      ADD_FAILURE() << "rename away and back " << path;
    }
  };
  const auto accessed = [path] {
    const timespec times[2] = {{1500000000, 0}, {0, UTIME_OMIT}};
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) ADD_FAILURE() << "utimensat " << path;
  };
  struct Case {
    const char* name;
    std::function<void()> change;
    bool bad;
  };
  const Case cases[] = {
      {"emptied", resize(0), true},
      {"shorter than what was read", resize(1000), true},
      {"cut where the first read ended", resize(65536), true},
      {"cut after what was read", resize(100000), true},
      {"appended to", resize(400000), true},
      {"rewritten with the same size", rewrite, true},
      {"time changed by a nanosecond", touch_nanosecond, true},
      {"appended to, its time put back", append_time_put_back, true},
      {"renamed over by another file", rename_over, false},
      {"its permissions changed", permissions, false},
      {"linked and unlinked", linked_and_unlinked, false},
      {"renamed away and back", renamed_away_and_back, false},
      {"its access time set", accessed, false},
      {"unchanged", [] {}, false},
  };
  for (const Case& c : cases) {
    Write(text);
    SetModified(path_, 1000000000, 0);
    std::size_t got = 0;
    EXPECT_EQ(ReadChangedAfterFirstRead(path_, c.change, got), c.bad) << c.name;
    if (!c.bad) {
      EXPECT_EQ(got, text.size()) << c.name;
    }
  }
}

TEST_F(CatalogueBufferTest, FileEmptyWhenOpenedThatGrowsIsAFailedRead) {
  Write("");
  SetModified(path_, 1000000000, 0);
  CatalogueBuffer buffer(path_.c_str());
  Write("BIOB 1,T,P\n");
  std::istream file(&buffer);
  std::string line;
  while (std::getline(file, line)) {
  }
  EXPECT_TRUE(file.bad());
}

TEST_F(CatalogueBufferTest, FileWhoseSizeIsNotItsContentReadsWhole) {
  // As a sysfs or procfs file does: it holds no blocks, and every fstat says a size other than
  // what it holds, at the open and at the end alike.
  const std::string text = HundredByteLines();
  for (const off_t added : {off_t{4096}, -static_cast<off_t>(text.size())}) {
    Write(text);
    failing_fstat::AddToSize(added);
    failing_fstat::ReportNoBlocks(true);
    std::size_t got = 0;
    const bool bad = ReadChangedAfterFirstRead(
        path_, [] {}, got);
    failing_fstat::AddToSize(0);
    failing_fstat::ReportNoBlocks(false);
    EXPECT_FALSE(bad) << added << " bytes added";
    EXPECT_EQ(got, text.size()) << added << " bytes added";
  }
}

TEST_F(CatalogueBufferTest, ReadThatEndsBeforeTheSizeAtTheOpenIsAChange) {
  // A read says the end of the file early while fstat still says the size of the open, as on a
  // network file system after another client cut the file; a file that holds no blocks has a
  // size that says nothing of its content, and loads as it reads.
  const std::string text = HundredByteLines();
  struct Case {
    const char* name;
    int end_at;
    off_t added;
    bool no_blocks;
    bool bad;
    std::size_t got;
  };
  const Case cases[] = {
      {"the first read ends the file", 1, 0, false, true, 0},
      {"the second read ends the file", 2, 0, false, true, 0},
      {"its size is larger than what it holds", 0, 4096, false, true, 0},
      {"it holds no blocks, the second read ends it", 2, 0, true, false, 65536},
  };
  for (const Case& c : cases) {
    Write(text);
    failing_fstat::AddToSize(c.added);
    failing_fstat::ReportNoBlocks(c.no_blocks);
    failing_read::EndAt(c.end_at);
    std::size_t got = 0;
    const bool bad = ReadChangedAfterFirstRead(
        path_, [] {}, got);
    failing_read::EndAt(0);
    failing_fstat::AddToSize(0);
    failing_fstat::ReportNoBlocks(false);
    EXPECT_EQ(bad, c.bad) << c.name;
    if (!c.bad) {
      EXPECT_EQ(got, c.got) << c.name;
    }
  }
}

TEST_F(CatalogueBufferTest, FstatThatFailsIsAFailedRead) {
  // The first fstat is the open's, the second the one at the end of the file.
  Write(HundredByteLines());
  for (const int n : {1, 2}) {
    failing_fstat::FailAt(n);
    CatalogueBuffer buffer(path_.c_str());
    std::istream file(&buffer);
    std::string line;
    std::size_t lines = 0;
    while (std::getline(file, line)) ++lines;
    failing_fstat::FailAt(0);
    EXPECT_TRUE(file.bad()) << "fstat " << n;
    EXPECT_EQ(lines, n == 1 ? 0U : 3000U) << "fstat " << n;
  }
}

TEST_F(CatalogueBufferTest, FailedReadStaysFailedWhenTheFileIsPutBack) {
  // The file is cut, the read at its end fails, then the file is put back as it was opened:
  // reading on must not go on where the first read ended.
  const std::string text = HundredByteLines();
  Write(text);
  SetModified(path_, 1000000000, 0);
  CatalogueBuffer buffer(path_.c_str());
  std::istream file(&buffer);
  std::string line;
  ASSERT_TRUE(std::getline(file, line));
  ASSERT_EQ(truncate(path_.c_str(), 1000), 0);
  while (std::getline(file, line)) {
  }
  ASSERT_TRUE(file.bad());
  Write(text);
  SetModified(path_, 1000000000, 0);
  file.clear();
  EXPECT_FALSE(std::getline(file, line));
  EXPECT_TRUE(file.bad());
}

TEST_F(CatalogueBufferTest, NoDescriptorAboveTheStandardOnesReadsAsEmpty) {
#ifdef CLASSQUERY_SANITIZER_RUNTIME
  GTEST_SKIP() << "a sanitizer's runtime needs descriptors of its own (with none left, "
                  "UndefinedBehaviorSanitizer reports this object's vptr as invalid)";
#endif
  // With the limit at 3 and standard input closed, the file opens on descriptor 0, and none
  // above 2 may be had to move it to.
  Write("BIOB 1,T,P\n");
  rlimit saved_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved_limit), 0);
  const int saved = dup(STDIN_FILENO);
  ASSERT_NE(saved, -1);
  close(STDIN_FILENO);
  rlimit three = saved_limit;
  three.rlim_cur = 3;
  const bool limited = setrlimit(RLIMIT_NOFILE, &three) == 0;
  std::string text = "unread";
  bool bad = true;
  bool stdin_closed = false;
  if (limited) {
    CatalogueBuffer buffer(path_.c_str());
    stdin_closed = fcntl(STDIN_FILENO, F_GETFD) == -1 && errno == EBADF;
    std::istream file(&buffer);
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    bad = file.bad();
    setrlimit(RLIMIT_NOFILE, &saved_limit);
  }
  dup2(saved, STDIN_FILENO);
  close(saved);
  if (!limited) GTEST_SKIP() << "setrlimit(RLIMIT_NOFILE) refused to lower the limit to 3";
  EXPECT_EQ(text, "");
  EXPECT_FALSE(bad);
  EXPECT_TRUE(stdin_closed);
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
