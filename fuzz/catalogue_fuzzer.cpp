// Any bytes as a catalogue, loaded twice: from a string stream, and from a file by the program's
// own stream buffer. Loading never fails, and after each load every listing and lookup prints
// exactly the output lines that a model of the catalogue, apart from the program's parsing and
// printing, works out for the matching lines, in file order.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CatalogueBuffer.h"
#include "Semester.h"
#include "capture.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

template <typename Print>
std::string Captured(Print print) {
  CaptureStdout capture;
  print();
  return capture.Text();
}

struct Expected {
  std::string num;
  std::string line;
};

// A model of the catalogue, of its own: the text split into lines at line ends, a line into the
// type code (up to a space), the number, the title and the professor (each up to a comma), and
// each department's output line, worked out byte by byte.
std::map<std::string, std::vector<Expected>> ExpectedLines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (const char c : text) {
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  // The last line counts only when something stands after the last line end.
  if (lines.back().empty()) lines.pop_back();

  std::map<std::string, std::vector<Expected>> expected;
  for (const std::string& line : lines) {
    std::string fields[4];
    const char delimiters[4] = {' ', ',', ',', ','};
    std::size_t field = 0;
    for (const char c : line) {
      if (c == delimiters[field]) {
        if (++field == 4) break;
      } else {
        fields[field] += c;
      }
    }
    const std::string& type = fields[0];
    const std::string& num = fields[1];
    const std::string& title = fields[2];
    const std::string& prof = fields[3];
    std::string printed;
    if (type == "CSCI") {
      printed = type + '-' + title + '-' + num + '-' + prof + '\n';
    } else if (type == "EGEN") {
      printed = type + '-' + prof + '-' + title + '-' + num + '\n';
    } else if (type == "BIOB") {
      printed = type + '-' + num + '-' + title + '-' + prof + '\n';
    } else {
      continue;
    }
    expected[type].push_back({num, printed});
  }
  return expected;
}

void RequireAnswers(const Semester& semester,
                    std::map<std::string, std::vector<Expected>>& expected) {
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
}

// Loads `text` as the program loads its catalogue file: from a file in memory, opened by path.
Semester LoadedFromFile(const std::string& text) {
  const int fd = memfd_create("catalogue", 0);
  Require(fd != -1);
  for (std::size_t written = 0; written < text.size();) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    Require(n > 0);
    written += static_cast<std::size_t>(n);
  }
  Semester semester;
  {
    CatalogueBuffer buffer(("/proc/self/fd/" + std::to_string(fd)).c_str());
    std::istream file(&buffer);
    semester.Read(file);
  }
  close(fd);
  return semester;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::map<std::string, std::vector<Expected>> expected = ExpectedLines(text);

  Semester semester;
  std::istringstream file(text);
  semester.Read(file);
  RequireAnswers(semester, expected);

  RequireAnswers(LoadedFromFile(text), expected);
  return 0;
}
