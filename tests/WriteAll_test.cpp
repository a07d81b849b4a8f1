// Writing a whole buffer: partial writes go on, interrupted calls are made again, a descriptor
// that would block is waited for, and a write of nothing or a failed one ends with its errno.
// The writes and polls are failing_write.cpp's, which fail as each case says.

#include "WriteAll.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "drained_pipe.h"
#include "failing_write.h"

namespace {

using failing_write::AtMost;
using failing_write::Fail;

// What `file` holds.
std::string Contents(FILE* file) {
  std::string text;
  std::rewind(file);
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
  return text;
}

TEST(WriteAllTest, WritesTheWholeBufferOrSaysWhyNot) {
  struct Case {
    const char* name;
    std::initializer_list<failing_write::Step> writes;
    std::initializer_list<int> poll_errors;
    const char* written;
    int result;
    int write_calls;
    int poll_calls;
  };
  const Case cases[] = {
      {"in one write", {}, {}, "0123456789", 0, 1, 0},
      {"partial writes", {AtMost(3), AtMost(1), AtMost(4)}, {}, "0123456789", 0, 4, 0},
      {"interrupted writes", {Fail(EINTR), AtMost(2), Fail(EINTR)}, {}, "0123456789", 0, 4, 0},
      {"would block, then room",
       {AtMost(5), Fail(EAGAIN), Fail(EWOULDBLOCK)},
       {},
       "0123456789",
       0,
       4,
       2},
      {"interrupted poll", {Fail(EAGAIN)}, {EINTR}, "0123456789", 0, 2, 1},
      {"failed poll", {AtMost(1), Fail(EAGAIN)}, {ENOMEM}, "0", ENOMEM, 2, 1},
      {"write of nothing", {AtMost(4), AtMost(0)}, {}, "0123", ENOSPC, 2, 0},
      {"failed write", {AtMost(6), Fail(EFBIG)}, {}, "012345", EFBIG, 2, 0},
  };
  for (const Case& c : cases) {
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    failing_write::Script(fileno(file), c.writes, c.poll_errors);
    EXPECT_EQ(WriteAll(fileno(file), "0123456789", 10), c.result) << c.name;
    EXPECT_EQ(failing_write::Writes(), c.write_calls) << c.name;
    EXPECT_EQ(failing_write::Polls(), c.poll_calls) << c.name;
    failing_write::Stop();
    EXPECT_EQ(Contents(file), c.written) << c.name;
    std::fclose(file);
  }
}

TEST(WriteAllTest, FullNonBlockingPipeIsWaitedFor) {
  // The pipe is full, so the first write would block; it is drained a tenth of a second on, and
  // the one write after the wait writes the whole line.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
  ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  const std::string page(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), 'f');
  std::string filler;
  for (ssize_t n = 0; (n = write(ends[1], page.data(), page.size())) > 0;) {
    filler.append(page, 0, static_cast<std::size_t>(n));
  }
  ASSERT_EQ(errno, EAGAIN);
  const std::string line = "classquery: x\n";
  ASSERT_LE(filler.size() + line.size(), DrainedLater::kRoom);

  DrainedLater drained(ends[0]);
  ASSERT_TRUE(drained.armed());
  failing_write::Script(ends[1], {}, {});
  EXPECT_EQ(WriteAll(ends[1], line.data(), line.size()), 0);
  EXPECT_EQ(failing_write::Writes(), 2) << "the write that would block, and the one after";
  failing_write::Stop();
  EXPECT_EQ(drained.Taken(), filler + line);
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
