// Any bytes as one catalogue line: each field is the text of the line up to its own delimiter,
// the fields and the delimiters met rebuild a prefix of the line, and a reused record keeps
// nothing of the line before.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "UClass.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  UClass course;
  course.setFromCsvLine(line);
  const std::string fields[] = {course.getType(), course.getNum(), course.getCtitle(),
                                course.getProf()};
  const char delimiters[] = {' ', ',', ',', ','};

  std::string::size_type pos = 0;
  bool ended = false;
  for (int i = 0; i < 4; ++i) {
    const std::string& field = fields[i];
    if (ended) {
      Require(field.empty());
      continue;
    }
    Require(line.compare(pos, field.size(), field) == 0);
    Require(field.find(delimiters[i]) == std::string::npos);
    pos += field.size();
    if (pos == line.size()) {
      ended = true;
    } else {
      Require(line[pos] == delimiters[i]);
      ++pos;
    }
  }

  UClass reused;
  reused.setFromCsvLine("CSCI 112,Data Structures,Staff");
  reused.setFromCsvLine(line);
  Require(reused.getType() == fields[0] && reused.getNum() == fields[1] &&
          reused.getCtitle() == fields[2] && reused.getProf() == fields[3]);
  return 0;
}
