// An EGEN course: made from a parsed line, printed type, professor, title, number.

#include "Egen.h"

Egen::Egen(const UClass& course) {
  type = course.getType();
  ctitle = course.getCtitle();
  num = course.getNum();
  prof = course.getProf();
}

void Egen::Print() const { PrintFields(type, prof, ctitle, num); }
