#include "Egen.h"

#include <iostream>

Egen::Egen(const UClass& course) {
  type = course.getType();
  ctitle = course.getCtitle();
  num = course.getNum();
  prof = course.getProf();
}

void Egen::Print() const {
  std::cout << type << '-' << prof << '-' << ctitle << '-' << num << '\n' << std::flush;
}
