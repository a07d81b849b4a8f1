// A CSCI course: made from a parsed line, printed type, title, number, professor.

#include "Csci.h"

Csci::Csci(const UClass& course) {
  type = course.getType();
  ctitle = course.getCtitle();
  num = course.getNum();
  prof = course.getProf();
}

void Csci::Print() const { PrintFields(type, ctitle, num, prof); }
