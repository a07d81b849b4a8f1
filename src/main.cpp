// classquery: loads a semester's catalogue and answers queries about it from a menu.

#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <new>
#include <string>
#include <utility>

#include "Semester.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

const char kDefaultPath[] = "/public/zarv/classes.csv";

// A failed read of standard input, with its errno. Unlike the end of input, it stops the run.
struct ReadError {
  int error;
};

// A closed standard descriptor would be taken by the next file opened, the catalogue, and then
// read or written as if it were standard input or output. Hold each closed one with /dev/null
// opened the other way round, so that using it still fails with EBADF.
void HoldClosedStandardDescriptors() {
  const int modes[] = {O_WRONLY, O_RDONLY, O_RDONLY};
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) open("/dev/null", modes[fd]);
  }
}

// Every menu cycle copies the whole catalogue and frees the copy again. Left to itself, glibc
// maps every block above its mmap threshold (32 MiB at most, a department list of some 260,000
// records) afresh and unmaps it when freed, and trims the top of the heap, so that each cycle
// faults its pages in anew. Serve every block from the heap and keep what is freed instead: the
// next cycle reuses the same pages. (When the heap cannot grow, glibc still maps memory.)
void KeepFreedMemory() {
#ifdef __GLIBC__
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
#endif
}

void WriteLine(const char* text) { std::cout << text << '\n' << std::flush; }

void WritePrompt(const char* text) { std::cout << text << std::flush; }

// Reads one word; at the end of input the word is empty. std::cin reads through stdio, so a
// failed read shows as ferror(stdin), not as a stream state.
std::string ReadWord() {
  std::string word;
  if (!(std::cin >> word) && std::ferror(stdin) != 0) throw ReadError{errno};
  return word;
}

void GivenType(Semester semester) {
  WritePrompt("Enter type (CSCI, EGEN, or BIOB): ");
  semester.PrintType(ReadWord());
}

void GivenNumber(Semester semester) {
  WritePrompt("Enter class type and class number (ex: CSCI 112): ");
  std::string type = ReadWord();
  std::string num = ReadWord();
  semester.PrintNumber(std::move(type), std::move(num));
}

// Runs one menu cycle; returns false when the user quits or input has ended.
bool Menuing(Semester semester) {
  WriteLine("Choices:");
  WriteLine("n - print class given number");
  WriteLine("t - print all classes for a given type");
  WriteLine("q - quit");
  const std::string choice = ReadWord();
  if (choice == "n") {
    GivenNumber(std::move(semester));
  } else if (choice == "t") {
    GivenType(std::move(semester));
  } else if (choice == "q" || choice.empty()) {
    return false;
  }
  return true;
}

void Run(int argc, char* argv[]) {
  std::ifstream file;
  if (argc == 1) {
    WriteLine("Okay, I suppose you don't need a command line arg");
    file.open(kDefaultPath);
  } else {
    file.open(argv[1]);
  }
  Semester semester;
  semester.Read(file);
  while (Menuing(semester)) {
  }
}

// Writes "classquery: WHAT[: WHY]" to standard error; returns the exit status 1.
int Fail(const char* what, const char* why = nullptr) {
  std::cerr << "classquery: " << what;
  if (why != nullptr) std::cerr << ": " << why;
  std::cerr << '\n';
  return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 1 && argc != 2) {
    std::cerr << "Need one commandline arg, which is filepath\n";
    return 2;
  }
  HoldClosedStandardDescriptors();
  KeepFreedMemory();
  // A failed write ends the run: nobody would see what follows. Out of memory while reading a
  // word must throw, not pass for the end of input.
  std::cout.exceptions(std::ios::badbit);
  std::cin.exceptions(std::ios::badbit);
  // Writing to std::cerr would flush a std::cout that has failed, and throw again.
  std::cerr.tie(nullptr);
  try {
    Run(argc, argv);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  } catch (const ReadError& e) {
    return Fail("read error", std::strerror(e.error));
  } catch (const std::ios_base::failure&) {
    // Only std::cout throws it: the catalogue's stream fails inside Read. errno still holds the
    // failed write's error; read it before anything else can change it.
    const int error = errno;
    return Fail("write error", std::strerror(error));
  }
  return 0;
}
