#include "Csci.h"

#include <iostream>

Csci::Csci(const UClass& course) {
  type = course.getType();
  ctitle = course.getCtitle();
  num = course.getNum();
  prof = course.getProf();
}

void Csci::Print() const {
  std::cout << type << '-' << ctitle << '-' << num << '-' << prof << '\n' << std::flush;
}
