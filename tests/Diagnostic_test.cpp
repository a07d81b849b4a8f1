// The lines on standard error: what each says, a path that is not printable UTF-8 quoted, a line
// longer than its buffer or than a pipe's room still whole, and the signal mask as it was after a
// write that raised SIGPIPE.

#include "Diagnostic.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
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
      // A path of printable UTF-8 is as it is, quotes and backslashes too.
      {"caf\xc3\xa9 $'x'\\.csv", "No such file or directory",
       "classquery: caf\xc3\xa9 $'x'\\.csv: No such file or directory\n"},
      {"a\nclassquery: b: loaded", "x", "classquery: $'a\\nclassquery: b: loaded': x\n"},
      {"\t\r\x1b[0m\x7f\x01\x1f", "x", "classquery: $'\\t\\r\\x1b[0m\\x7f\\x01\\x1f': x\n"},
      {"it's\\\n", "x", "classquery: $'it\\'s\\\\\\n': x\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Said([&c] { diagnostic::Say(c.what, c.why); }), c.line) << c.line;
  }
  EXPECT_EQ(Said([] { diagnostic::SayAlone("Need one commandline arg, which is filepath"); }),
            "Need one commandline arg, which is filepath\n");
}

TEST(DiagnosticTest, QuotesWhatUnlessItIsPrintableUtf8) {
  // Each byte of a control character or of a sequence that is not well-formed UTF-8 is \xHH; a
  // printable character, of one byte or more, stays as it is, also in a quoted WHAT.
  struct Case {
    const char* what;
    const char* shown;
  };
  const Case cases[] = {
      // C0 controls and DEL.
      {"a\x01z", "$'a\\x01z'"},
      {"\x1f", "$'\\x1f'"},
      {"a\x7fz", "$'a\\x7fz'"},
      // C1 controls, U+0080 to U+009F: NEL, CSI, the two ends; a CSI of one byte, not UTF-8.
      {"a\xc2\x85z", "$'a\\xc2\\x85z'"},
      {"\xc2\x9b"
       "31m",
       "$'\\xc2\\x9b31m'"},
      {"\xc2\x80", "$'\\xc2\\x80'"},
      {"\xc2\x9f", "$'\\xc2\\x9f'"},
      {"\x9b"
       "31m",
       "$'\\x9b31m'"},
      // The line and paragraph separators, U+2028 and U+2029.
      {"a\xe2\x80\xa8z", "$'a\\xe2\\x80\\xa8z'"},
      {"a\xe2\x80\xa9z", "$'a\\xe2\\x80\\xa9z'"},
      // The bidirectional controls: U+061C, U+200E and U+200F, U+202A to U+202E, U+2066 to
      // U+2069.
      {"\xd8\x9c", "$'\\xd8\\x9c'"},
      {"\xe2\x80\x8e", "$'\\xe2\\x80\\x8e'"},
      {"\xe2\x80\x8f", "$'\\xe2\\x80\\x8f'"},
      {"\xe2\x80\xaa", "$'\\xe2\\x80\\xaa'"},
      {"\xe2\x80\xae"
       "cba",
       "$'\\xe2\\x80\\xaecba'"},
      {"\xe2\x81\xa6", "$'\\xe2\\x81\\xa6'"},
      {"\xe2\x81\xa9", "$'\\xe2\\x81\\xa9'"},
      // Overlong forms of '/' and of U+FFFF.
      {"\xc0\xaf", "$'\\xc0\\xaf'"},
      {"\xe0\x80\xaf", "$'\\xe0\\x80\\xaf'"},
      {"\xc1\xbf", "$'\\xc1\\xbf'"},
      {"\xf0\x8f\xbf\xbf", "$'\\xf0\\x8f\\xbf\\xbf'"},
      // Surrogates, U+D800 and U+DFFF.
      {"\xed\xa0\x80", "$'\\xed\\xa0\\x80'"},
      {"\xed\xbf\xbf", "$'\\xed\\xbf\\xbf'"},
      // Past U+10FFFF, and bytes that start nothing.
      {"\xf4\x90\x80\x80", "$'\\xf4\\x90\\x80\\x80'"},
      {"\xf5\x80\x80\x80", "$'\\xf5\\x80\\x80\\x80'"},
      {"\xf8\x88\x80\x80\x80", "$'\\xf8\\x88\\x80\\x80\\x80'"},
      {"a\xffz", "$'a\\xffz'"},
      // Cut short, at the end and before another character; continuation bytes alone.
      {"caf\xc3", "$'caf\\xc3'"},
      {"\xe4\xb8", "$'\\xe4\\xb8'"},
      {"\xf0\x9f\x98", "$'\\xf0\\x9f\\x98'"},
      {"\xe4\xb8"
       "a",
       "$'\\xe4\\xb8a'"},
      {"\xe4\xb8\xe4\xb8\xad", "$'\\xe4\\xb8\xe4\xb8\xad'"},
      {"\x80", "$'\\x80'"},
      {"a\xbf\xbfz", "$'a\\xbf\\xbfz'"},
      // Latin-1, not UTF-8.
      {"caf\xe9.csv", "$'caf\\xe9.csv'"},
      // In a quoted WHAT, printable characters stay, and a quote and a backslash are escaped.
      {"caf\xc3\xa9\t\xe4\xb8\xad\xc2\x85", "$'caf\xc3\xa9\\t\xe4\xb8\xad\\xc2\\x85'"},
      {"it's\\\x9b", "$'it\\'s\\\\\\x9b'"},
      // Printable UTF-8 as it is: characters of two, three and four bytes, the ends of each
      // length, and the neighbours of the ranges quoted above.
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"\xe4\xb8\xad", "\xe4\xb8\xad"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"~\xc2\xa0\xdf\xbf", "~\xc2\xa0\xdf\xbf"},
      {"\xe0\xa0\x80\xef\xbf\xbf", "\xe0\xa0\x80\xef\xbf\xbf"},
      {"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
      {"\xed\x9f\xbf\xee\x80\x80", "\xed\x9f\xbf\xee\x80\x80"},
      {"\xe2\x80\x8d\xe2\x80\x90", "\xe2\x80\x8d\xe2\x80\x90"},
      {"\xd8\x9b\xd8\x9d", "\xd8\x9b\xd8\x9d"},
      {"\xe2\x80\xa7\xe2\x80\xaf", "\xe2\x80\xa7\xe2\x80\xaf"},
      {"\xe2\x81\xa5\xe2\x81\xaa", "\xe2\x81\xa5\xe2\x81\xaa"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Said([&c] { diagnostic::Say(c.what); }), "classquery: " + std::string(c.shown) + "\n")
        << c.shown;
  }
}

TEST(DiagnosticTest, LineLongerThanItsBufferComesOutWhole) {
  const std::string path(diagnostic::kLineSize * 2 + 3, 'x');
  EXPECT_EQ(Said([&path] { diagnostic::Say(path.c_str(), "x"); }), "classquery: " + path + ": x\n");
  const std::string controls(diagnostic::kLineSize, '\n');
  std::string quoted;
  for (std::size_t i = 0; i < controls.size(); ++i) quoted += "\\n";
  EXPECT_EQ(Said([&controls] { diagnostic::Say(controls.c_str()); }),
            "classquery: $'" + quoted + "'\n");
}

TEST(DiagnosticTest, PipeWithLittleRoomGetsTheWholeLine) {
  // The pipe is non-blocking and has room for one page of the longer line: the first write
  // takes that much, the next would block, and the rest goes once the pipe is drained, a tenth
  // of a second on.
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
