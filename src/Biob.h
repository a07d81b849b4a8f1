// The BIOB department's course record and its output line.

#ifndef CLASSQUERY_BIOB_H_
#define CLASSQUERY_BIOB_H_

#include "UClass.h"

// A course of the BIOB department; it prints as TYPE-NUMBER-TITLE-PROFESSOR.
class Biob : public UClass {
 public:
  explicit Biob(const UClass& course);

  // Writes the course's output line to standard output and flushes it.
  void Print() const;
};

#endif  // CLASSQUERY_BIOB_H_
