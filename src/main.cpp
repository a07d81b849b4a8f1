// classquery: loads a semester's catalogue and answers queries about it from a menu.

#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>

#include "Semester.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

const char kDefaultPath[] = "/public/zarv/classes.csv";

// Every menu cycle copies the whole catalogue and frees the copy again. glibc would hand the
// freed memory back to the system and fault it in anew on the next cycle, which on a large
// catalogue is half the time of a lookup; keep it in the process instead.
void KeepFreedMemory() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
#endif
}

void WriteLine(const char* text) { std::cout << text << '\n' << std::flush; }

void WritePrompt(const char* text) { std::cout << text << std::flush; }

// Reads one word; at the end of input the word is empty.
std::string ReadWord() {
  std::string word;
  std::cin >> word;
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
  std::string choice;
  if (!(std::cin >> choice)) return false;
  if (choice == "n") {
    GivenNumber(std::move(semester));
  } else if (choice == "t") {
    GivenType(std::move(semester));
  } else if (choice == "q") {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 1 && argc != 2) {
    std::cerr << "Need one commandline arg, which is filepath\n";
    return 2;
  }
  KeepFreedMemory();
  // A failed write to standard output ends the run: nobody would see what follows.
  std::cout.exceptions(std::ios::badbit);
  try {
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
  } catch (const std::exception&) {
    // libstdc++ throws stream failures as the old-ABI std::ios_base::failure, which a handler
    // for the default one does not catch; the stream's state tells a write error apart.
    if (!std::cout.bad()) throw;
    const int error = errno;
    std::cerr.tie(nullptr);
    std::cerr << "classquery: write error: " << std::strerror(error) << '\n';
    return 1;
  }
  return 0;
}
