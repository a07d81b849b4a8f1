// Any bytes as a catalogue file: loading never fails, and each listing and lookup prints exactly
// the output lines of the matching records, in file order.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Semester.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

template <typename Print>
std::string Captured(Print print) {
  std::ostringstream out;
  std::streambuf* saved = std::cout.rdbuf(out.rdbuf());
  print();
  std::cout.rdbuf(saved);
  return out.str();
}

struct Expected {
  std::string num;
  std::string line;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  // What each department must print, worked out line by line, apart from Semester.
  std::map<std::string, std::vector<Expected>> expected;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    UClass course;
    course.setFromCsvLine(line);
    const std::string type = course.getType();
    std::string printed;
    if (type == "CSCI") {
      printed = Captured([&] { Csci(course).Print(); });
    } else if (type == "EGEN") {
      printed = Captured([&] { Egen(course).Print(); });
    } else if (type == "BIOB") {
      printed = Captured([&] { Biob(course).Print(); });
    } else {
      continue;
    }
    expected[type].push_back({course.getNum(), printed});
  }

  Semester semester;
  std::istringstream file(text);
  semester.Read(file);

  for (const char* type : {"CSCI", "EGEN", "BIOB"}) {
    std::string all;
    for (const Expected& record : expected[type]) all += record.line;
    Require(Captured([&] { semester.PrintType(type); }) == all);

    std::vector<std::string> nums = {"", "1"};
    for (const Expected& record : expected[type]) {
      if (nums.size() == 6) break;
      nums.push_back(record.num);
    }
    for (const std::string& num : nums) {
      std::string matching;
      for (const Expected& record : expected[type]) {
        if (record.num == num) matching += record.line;
      }
      Require(Captured([&] { semester.PrintNumber(type, num); }) == matching);
    }
  }
  const std::string mismatch =
      "Input doesn't match BIOB, CSCI, or EGEN (Make sure it's upper case)\n";
  Require(Captured([&] { semester.PrintType("csci"); }) == mismatch);
  Require(Captured([&] { semester.PrintNumber("csci", "1"); }) ==
          mismatch + "Or, the number is not in the database\n");
  return 0;
}
