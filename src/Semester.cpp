// The catalogue: loading, which keeps all or nothing of a file, and the listing and the lookup.

#include "Semester.h"

#include <iostream>
#include <iterator>
#include <new>
#include <string_view>

namespace {

// The mismatch message, its line end included.
const char kMismatch[] = "Input doesn't match BIOB, CSCI, or EGEN (Make sure it's upper case)\n";

// Whether `type` is exactly the type code `code`, as whole strings. As views, the lengths are
// compared first, and only a word of the code's length is compared byte by byte.
bool Equals(const std::string& type, std::string_view code) {
  return std::string_view(type) == code;
}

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

// Room for `loaded` at the end of `list`, made before any list changes, so that appending cannot
// run out of memory half way. An empty list takes the loaded one whole and needs none.
template <typename Record>
void MakeRoom(std::vector<Record>& list, const std::vector<Record>& loaded) {
  if (!list.empty()) list.reserve(list.size() + loaded.size());
}

template <typename Record>
void Append(std::vector<Record>& list, std::vector<Record>& loaded) {
  if (list.empty()) {
    list.swap(loaded);
  } else {
    list.insert(list.end(), std::make_move_iterator(loaded.begin()),
                std::make_move_iterator(loaded.end()));
  }
}

}  // namespace

void Semester::Read(std::istream& file) {
  const std::ios::iostate mask = file.exceptions();
  try {
    // Out of memory must throw, not pass for the end of the file; so must a failed read.
    file.exceptions(std::ios::badbit);
    Semester loaded;
    UClass course;
    std::string line;
    while (std::getline(file, line)) {
      course.setFromCsvLine(line);
      const std::string type = course.getType();
      if (Equals(type, "CSCI")) {
        loaded.csciList.emplace_back(course);
      } else if (Equals(type, "EGEN")) {
        loaded.egenList.emplace_back(course);
      } else if (Equals(type, "BIOB")) {
        loaded.biobList.emplace_back(course);
      }
    }
    // getline stops at the longest string there can be and ends the loop as if the file ended
    // there; on 32-bit targets a line of 1 GiB reaches it. No shorter line may stand for it.
    if (line.size() == line.max_size()) throw std::bad_alloc();
    MakeRoom(csciList, loaded.csciList);
    MakeRoom(egenList, loaded.egenList);
    MakeRoom(biobList, loaded.biobList);
    Append(csciList, loaded.csciList);
    Append(egenList, loaded.egenList);
    Append(biobList, loaded.biobList);
  } catch (const std::ios_base::failure&) {
    // A read failed. Part of a catalogue would answer with confidence from what it lacks.
  } catch (...) {
    file.exceptions(mask);
    throw;
  }
  // Last, after the lists: a mask that holds eofbit or failbit throws here, as a read would.
  file.exceptions(mask);
}

void Semester::PrintType(std::string type) const {
  if (Equals(type, "BIOB")) {
    PrintAll(biobList);
  } else if (Equals(type, "CSCI")) {
    PrintAll(csciList);
  } else if (Equals(type, "EGEN")) {
    PrintAll(egenList);
  } else {
    std::cout << kMismatch << std::flush;
  }
}

void Semester::PrintNumber(std::string type, std::string num) const {
  if (Equals(type, "BIOB")) {
    PrintMatching(biobList, num);
  } else if (Equals(type, "CSCI")) {
    PrintMatching(csciList, num);
  } else if (Equals(type, "EGEN")) {
    PrintMatching(egenList, num);
  } else {
    std::cout << kMismatch << std::flush;
    std::cout << "Or, the number is not in the database\n" << std::flush;
  }
}
