// A BIOB course: made from a parsed line, printed type, number, title, professor.

#include "Biob.h"

Biob::Biob(const UClass& course) {
  type = course.getType();
  ctitle = course.getCtitle();
  num = course.getNum();
  prof = course.getProf();
}

void Biob::Print() const { PrintFields(type, num, ctitle, prof); }
