// Standard input's stream buffer: it serves std::cin while it lives and reads nothing until asked;
// words come whole across reads, a wait and a signal; the end of input stays the end; and a read
// that fails keeps its errno, whatever errno holds afterwards, and fails again. The reads are
// failing_read.cpp's and the polls failing_write.cpp's, which count them.

#include "StandardInput.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include "descriptor.h"
#include "failing_read.h"
#include "failing_write.h"

namespace {

// A pipe whose read end is standard input while it lives, non-blocking when asked.
class InputPipe {
 public:
  explicit InputPipe(bool non_blocking = false)
      : ends_(Made(non_blocking)), as_(STDIN_FILENO, ends_.read) {}
  ~InputPipe() {
    close(ends_.read);
    if (ends_.write != -1) close(ends_.write);
  }
  InputPipe(const InputPipe&) = delete;
  InputPipe& operator=(const InputPipe&) = delete;

  // Writes `text` and, when `last`, closes the write end.
  void Write(const std::string& text, bool last = true) {
    ASSERT_EQ(write(ends_.write, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    if (last) {
      close(ends_.write);
      ends_.write = -1;
    }
  }

  [[nodiscard]] int writer() const { return ends_.write; }

 private:
  struct Ends {
    int read = -1;
    int write = -1;
  };
  static Ends Made(bool non_blocking) {
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) != 0) return {};
    if (non_blocking) fcntl(ends[0], F_SETFL, O_NONBLOCK);
    return {ends[0], ends[1]};
  }

  Ends ends_;
  DescriptorAs as_;
};

// What the alarm's handler writes, and where.
int late_writer = -1;
const char kLateWords[] = "BIOB q\n";

void WriteLate(int /*signal*/) {
  if (write(late_writer, kLateWords, sizeof kLateWords - 1) < 0) _exit(125);
}

// From when it is made, `kLateWords` are written to `fd` a tenth of a second later, from the
// handler of an alarm that interrupts whatever call waits then (no SA_RESTART).
class WrittenLater {
 public:
  explicit WrittenLater(int fd) {
    late_writer = fd;
    struct sigaction handler {};
    handler.sa_handler = WriteLate;
    const itimerval in_a_while{{0, 0}, {0, 100000}};
    armed_ = sigaction(SIGALRM, &handler, &before_) == 0 &&
             setitimer(ITIMER_REAL, &in_a_while, nullptr) == 0;
  }
  ~WrittenLater() {
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &before_, nullptr);
  }
  WrittenLater(const WrittenLater&) = delete;
  WrittenLater& operator=(const WrittenLater&) = delete;

  [[nodiscard]] bool armed() const { return armed_; }

 private:
  struct sigaction before_ {};
  bool armed_ = false;
};

// Reads a word from std::cin as the program does, and clears the stream's state for the next.
std::string Word() {
  std::string word;
  std::cin >> word;
  std::cin.clear();
  return word;
}

TEST(StandardInputTest, ServesStdinWhileItLivesAndReadsNothingUntilAsked) {
  std::streambuf* const before = std::cin.rdbuf();
  InputPipe input;
  input.Write("t BIOB");
  {
    const int reads = failing_read::Reads();
    const StandardInput standard_input;
    EXPECT_EQ(std::cin.rdbuf(), &standard_input);
    EXPECT_EQ(failing_read::Reads(), reads) << "read in the constructor";
    EXPECT_EQ(Word(), "t");
    EXPECT_EQ(Word(), "BIOB");
    EXPECT_EQ(standard_input.error(), 0);
  }
  EXPECT_EQ(std::cin.rdbuf(), before) << "the earlier buffer put back";
}

TEST(StandardInputTest, WordLongerThanTheBufferIsWhole) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const std::string long_word(StandardInput::kBufferSize * 3 + 5, 'B');
  std::fputs(("t " + long_word + "\nq").c_str(), file);
  std::rewind(file);
  {
    const DescriptorAs redirected(STDIN_FILENO, fileno(file));
    const StandardInput standard_input;
    EXPECT_EQ(Word(), "t");
    EXPECT_EQ(Word(), long_word);
    EXPECT_EQ(Word(), "q");
    EXPECT_EQ(Word(), "");
    EXPECT_EQ(standard_input.error(), 0);
  }
  std::fclose(file);
}

TEST(StandardInputTest, EndOfInputIsNeverReadPast) {
  // The first read says the end, as a terminal's does after Ctrl-D; what the pipe holds after it
  // must never be read.
  InputPipe input;
  input.Write("after the end");
  const StandardInput standard_input;
  failing_read::EndAt(1);
  std::string word;
  std::cin >> word;
  EXPECT_TRUE(std::cin.eof());
  EXPECT_EQ(word, "");
  const int reads = failing_read::Reads();
  EXPECT_EQ(Word(), "");
  EXPECT_EQ(std::cin.rdbuf()->sgetc(), EOF);
  EXPECT_EQ(failing_read::Reads(), reads) << "read again after the end";
  EXPECT_EQ(standard_input.error(), 0);
}

TEST(StandardInputTest, FailedReadKeepsItsErrnoAndFailsAgain) {
  const int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_NE(directory, -1);
  {
    const DescriptorAs redirected(STDIN_FILENO, directory);
    const StandardInput standard_input;
    std::string word;
    std::cin >> word;
    errno = 0;
    EXPECT_EQ(word, "");
    EXPECT_EQ(standard_input.error(), EISDIR);
    std::cin.clear();
    // Standard input can now be read, but the failed read is never taken for the end of a word.
    InputPipe input;
    input.Write("BIOB");
    const int reads = failing_read::Reads();
    EXPECT_EQ(Word(), "");
    EXPECT_EQ(failing_read::Reads(), reads) << "read again after a failed read";
    EXPECT_EQ(standard_input.error(), EISDIR);
  }
  close(directory);
}

TEST(StandardInputTest, InputThatWouldBlockIsWaitedForThroughAnInterruptedPoll) {
  // A word cut by the wait: "BI" now, the rest while the program waits; the signal that brings
  // it interrupts the poll, which is made again.
  InputPipe input(true);
  input.Write("t BI", false);
  const StandardInput standard_input;
  EXPECT_EQ(Word(), "t");
  const WrittenLater later(input.writer());
  ASSERT_TRUE(later.armed());
  failing_write::Script(STDIN_FILENO, {}, {});  // Counts the polls, fails none.
  const int reads = failing_read::Reads();
  EXPECT_EQ(Word(), "BIBIOB");
  EXPECT_EQ(failing_read::Reads() - reads, 2) << "one read that would block, one that reads";
  EXPECT_EQ(failing_write::Polls(), 2) << "one poll interrupted, one made again";
  failing_write::Stop();
  EXPECT_EQ(Word(), "q");
  EXPECT_EQ(standard_input.error(), 0);
}

TEST(StandardInputTest, InterruptedReadIsMadeAgain) {
  InputPipe input;
  const StandardInput standard_input;
  const WrittenLater later(input.writer());
  ASSERT_TRUE(later.armed());
  const int reads = failing_read::Reads();
  EXPECT_EQ(Word(), "BIOB");
  EXPECT_EQ(failing_read::Reads() - reads, 2) << "one read interrupted, one made again";
  EXPECT_EQ(standard_input.error(), 0);
}

}  // namespace
