#include "Biob.h"

#include <iostream>

Biob::Biob(const UClass& course) {
  type = course.getType();
  ctitle = course.getCtitle();
  num = course.getNum();
  prof = course.getProf();
}

void Biob::Print() const {
  std::cout << type << '-' << num << '-' << ctitle << '-' << prof << '\n' << std::flush;
}
