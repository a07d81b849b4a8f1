// The catalogue line's parsing, the getters and the output line that the departments share.

#include "UClass.h"

#include <iostream>
#include <string_view>

namespace {

// Sets `field` to the text of `line` from `pos` up to `delim` or the end of the line, and moves
// `pos` past the delimiter. Once the end of the line has been passed, every field is empty.
void TakeField(const std::string& line, std::string::size_type& pos, char delim,
               std::string& field) {
  if (pos > line.size()) {
    field.clear();
    return;
  }
  // Searched through a view, which an optimising compiler turns into memchr with nothing in front.
  std::string::size_type end = std::string_view(line).find(delim, pos);
  if (end == std::string_view::npos) end = line.size();
  field.assign(line.data() + pos, end - pos);
  pos = end + 1;
}

}  // namespace

void UClass::setFromCsvLine(std::string line) {
  std::string::size_type pos = 0;
  TakeField(line, pos, ' ', type);
  TakeField(line, pos, ',', num);
  TakeField(line, pos, ',', ctitle);
  TakeField(line, pos, ',', prof);
}

std::string UClass::getType() const { return type; }
std::string UClass::getNum() const { return num; }
std::string UClass::getCtitle() const { return ctitle; }
std::string UClass::getProf() const { return prof; }

void UClass::PrintFields(const std::string& first, const std::string& second,
                         const std::string& third, const std::string& fourth) {
  std::string line;
  line.reserve(first.size() + second.size() + third.size() + fourth.size() + 4);
  line.append(first).append(1, '-').append(second).append(1, '-').append(third);
  line.append(1, '-').append(fourth).append(1, '\n');
  std::cout.write(line.data(), static_cast<std::streamsize>(line.size())) << std::flush;
}
