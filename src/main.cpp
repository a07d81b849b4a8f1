// classquery: loads a semester's catalogue and answers queries about it from a menu. This file is
// the program's entry, the menu cycle and its two dialogues, and the exit status of each way a
// run can end.

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <utility>

#include "CatalogueBuffer.h"
#include "DefaultCatalogue.h"
#include "Diagnostic.h"
#include "MemoryPolicy.h"
#include "Semester.h"
#include "StandardInput.h"
#include "StandardOutput.h"

namespace {

// The catalogue read when no argument is given, a setting of the build.
const char kDefaultPath[] = CLASSQUERY_DEFAULT_CATALOGUE;

// Standard output and input for the whole run; their error() is the reason said for a failed
// write or read.
StandardOutput standard_output;
StandardInput standard_input;

// A failed read of standard input, with its errno. Unlike the end of input, it stops the run at
// the read that failed: the word it cut short is never used.
struct ReadError {
  int error;
};

void WriteLine(const char* text) { std::cout << text << '\n' << std::flush; }

void WritePrompt(const char* text) { std::cout << text << std::flush; }

// Reads one word; at the end of input the word is empty. A word is whole only when white space
// or the end of input ended it: a failed read ends the run before the word that it cut short is
// used. operator>> stops at the longest string there can be (1 GiB on 32-bit targets) and leaves
// the rest for the next word, so a word that long is treated as running out of memory.
std::string ReadWord() {
  std::string word;
  std::cin >> word;
  if (standard_input.error() != 0) throw ReadError{standard_input.error()};
  if (word.size() == word.max_size()) throw std::bad_alloc();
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

// Runs one menu cycle; returns false when the user quits.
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
  } else if (choice == "q") {
    return false;
  }
  return true;
}

// Says WHAT and WHY; returns the exit status 1.
int Fail(const char* what, const char* why = nullptr) {
  diagnostic::Say(what, why);
  return 1;
}

}  // namespace

int main(int argc, char* argv[]) try {
  if (argc != 1 && argc != 2) {
    diagnostic::SayAlone("Need one commandline arg, which is filepath");
    return 2;
  }
  memory::KeepFreedMemory();
  const memory::Reserve reserve;
  if (!memory::Reserve::Held()) return Fail("out of memory");
  // A failed write ends the run: nobody would see what follows. Out of memory while reading a
  // word must throw, not pass for the end of input.
  std::cout.exceptions(std::ios::badbit);
  std::cin.exceptions(std::ios::badbit);

  if (argc == 1) WriteLine("Okay, I suppose you don't need a command line arg");
  // A catalogue that cannot be opened or read loads as empty, and nothing is said.
  CatalogueBuffer buffer(argc == 1 ? kDefaultPath : argv[1]);
  std::istream file(&buffer);
  Semester semester;
  semester.Read(file);
  // The menu comes back until the user quits or standard input is exhausted.
  while (Menuing(semester) && !std::cin.eof()) {
  }
  // Some file systems report a failed write only when the file is closed. Every line has been
  // flushed, so the descriptor alone is left to close.
  if (close(STDOUT_FILENO) != 0) return Fail("write error", std::strerror(errno));
  return 0;
} catch (const std::bad_alloc&) {
  return Fail("out of memory");
} catch (const ReadError& e) {
  return Fail("read error", std::strerror(e.error));
} catch (const std::ios_base::failure&) {
  // Only std::cout throws it: the catalogue's stream fails inside Read.
  return Fail("write error", std::strerror(standard_output.error()));
}
