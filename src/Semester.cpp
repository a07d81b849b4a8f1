#include "Semester.h"

#include <iostream>

namespace {

const char kMismatch[] = "Input doesn't match BIOB, CSCI, or EGEN (Make sure it's upper case)";

template <typename Record>
void PrintAll(const std::vector<Record>& list) {
  for (const Record& record : list) record.Print();
}

template <typename Record>
void PrintMatching(const std::vector<Record>& list, const std::string& num) {
  for (const Record& record : list) {
    if (record.getNum() == num) record.Print();
  }
}

// Whether `file`, stopped at its end, was read to the end. libstdc++'s file buffer throws on a
// failed read, but libc++'s takes one for the end of the file; a seekable file that was read to
// its end stands at its size.
bool ReadToItsEnd(std::istream& file) {
  std::streambuf& buffer = *file.rdbuf();
  const std::streampos here = buffer.pubseekoff(0, std::ios::cur, std::ios::in);
  return here == std::streampos(-1) || buffer.pubseekoff(0, std::ios::end, std::ios::in) == here;
}

}  // namespace

void Semester::Read(std::istream& file) {
  UClass course;
  std::string line;
  try {
    // Out of memory and a failed read must not pass for the end of the file.
    file.exceptions(std::ios::badbit);
    while (std::getline(file, line)) {
      course.setFromCsvLine(line);
      const std::string type = course.getType();
      if (type == "CSCI") {
        csciList.emplace_back(course);
      } else if (type == "EGEN") {
        egenList.emplace_back(course);
      } else if (type == "BIOB") {
        biobList.emplace_back(course);
      }
    }
    if (ReadToItsEnd(file)) return;
  } catch (const std::ios_base::failure&) {
    // A read failed: fall through to loading nothing.
  }
  // Part of a catalogue would answer with confidence from what it lacks.
  *this = Semester();
}

void Semester::PrintType(std::string type) const {
  if (type == "BIOB") {
    PrintAll(biobList);
  } else if (type == "CSCI") {
    PrintAll(csciList);
  } else if (type == "EGEN") {
    PrintAll(egenList);
  } else {
    std::cout << kMismatch << '\n' << std::flush;
  }
}

void Semester::PrintNumber(std::string type, std::string num) const {
  if (type == "BIOB") {
    PrintMatching(biobList, num);
  } else if (type == "CSCI") {
    PrintMatching(csciList, num);
  } else if (type == "EGEN") {
    PrintMatching(egenList, num);
  } else {
    std::cout << kMismatch << '\n' << std::flush;
    std::cout << "Or, the number is not in the database\n" << std::flush;
  }
}
