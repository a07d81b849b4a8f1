// The lines on standard error: what each says, every line the program says within one buffer, a
// line longer than its buffer or than a pipe's room still whole, and the signal mask as it was
// after a write that raised SIGPIPE.

#include "Diagnostic.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "descriptor.h"
#include "drained_pipe.h"

namespace {

// What `say` writes on standard error, through a file.
template <typename Say>
std::string Said(Say say) {
  FILE* file = std::tmpfile();
  {
    const DescriptorAs redirected(STDERR_FILENO, fileno(file));
    say();
  }
  std::string text;
  std::rewind(file);
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

TEST(DiagnosticTest, SaysWhatAndWhyOnOneLine) {
  struct Case {
    const char* what;
    const char* why;
    std::string line;
  };
  const Case cases[] = {
      {"out of memory", nullptr, "classquery: out of memory\n"},
      {"write error", "Broken pipe", "classquery: write error: Broken pipe\n"},
      {"", "x", "classquery: : x\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Said([&c] { diagnostic::Say(c.what, c.why); }), c.line) << c.line;
  }
  EXPECT_EQ(Said([] { diagnostic::SayAlone("Need one commandline arg, which is filepath"); }),
            "Need one commandline arg, which is filepath\n");
}

TEST(DiagnosticTest, EveryLineThatTheProgramSaysFitsTheBuffer) {
  // The longest lines: a write or a read error with any of the C library's reasons.
  for (int error = 0; error < 4096; ++error) {
    const std::string line = std::string("classquery: write error: ") + std::strerror(error) + "\n";
    EXPECT_LE(line.size(), diagnostic::kLineSize) << line;
  }
}

TEST(DiagnosticTest, LineLongerThanItsBufferComesOutWhole) {
  const std::string path(diagnostic::kLineSize * 2 + 3, 'x');
  EXPECT_EQ(Said([&path] { diagnostic::Say(path.c_str(), "x"); }), "classquery: " + path + ": x\n");
}

TEST(DiagnosticTest, PipeWithLittleRoomGetsTheWholeLine) {
  // The pipe is non-blocking and has room for one page of a line of two, which goes out in parts
  // of the line's buffer: the writes fill that page, the next would block, and the rest goes once
  // the pipe is drained, a tenth of a second on.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
  ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  const long room = fcntl(ends[1], F_GETPIPE_SZ);
  const long page = sysconf(_SC_PAGESIZE);
  ASSERT_GE(room, page);
  const std::string filler(static_cast<std::size_t>(room - page), 'f');
  ASSERT_EQ(write(ends[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
  const std::string path(static_cast<std::size_t>(page) * 2, 'p');
  const std::string line = "classquery: " + path + ": x\n";
  ASSERT_LE(filler.size() + line.size(), DrainedLater::kRoom);

  DrainedLater drained(ends[0]);
  ASSERT_TRUE(drained.armed());
  {
    const DescriptorAs redirected(STDERR_FILENO, ends[1]);
    diagnostic::Say(path.c_str(), "x");
  }
  EXPECT_EQ(drained.Taken(), filler + line);
  close(ends[0]);
  close(ends[1]);
}

TEST(DiagnosticTest, WriteThatRaisesSigpipeLeavesTheSignalMaskAndPendingSignalsAsTheyWere) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  sigset_t before;
  ASSERT_EQ(sigprocmask(SIG_SETMASK, nullptr, &before), 0);
  {
    const DescriptorAs redirected(STDERR_FILENO, ends[1]);
    diagnostic::Say("x");
  }
  sigset_t after;
  ASSERT_EQ(sigprocmask(SIG_SETMASK, nullptr, &after), 0);
  sigset_t pending;
  ASSERT_EQ(sigpending(&pending), 0);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "SIGPIPE left pending";
  for (const int number : {SIGPIPE, SIGXFSZ, SIGINT}) {
    EXPECT_EQ(sigismember(&after, number), sigismember(&before, number)) << number;
  }
  // A SIGPIPE that the caller had blocked and pending stays so.
  sigset_t just_sigpipe;
  sigemptyset(&just_sigpipe);
  sigaddset(&just_sigpipe, SIGPIPE);
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &just_sigpipe, nullptr), 0);
  ASSERT_EQ(raise(SIGPIPE), 0);
  {
    const DescriptorAs redirected(STDERR_FILENO, ends[1]);
    diagnostic::Say("x");
  }
  ASSERT_EQ(sigpending(&pending), 0);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 1) << "the caller's pending SIGPIPE taken";
  const timespec now{};
  sigtimedwait(&just_sigpipe, nullptr, &now);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  close(ends[1]);
}

}  // namespace
