// The EGEN department's course record and its output line.

#ifndef CLASSQUERY_EGEN_H_
#define CLASSQUERY_EGEN_H_

#include "UClass.h"

// A course of the EGEN department; it prints as TYPE-PROFESSOR-TITLE-NUMBER.
class Egen : public UClass {
 public:
  explicit Egen(const UClass& course);

  // Writes the course's output line to standard output and flushes it.
  void Print() const;
};

#endif  // CLASSQUERY_EGEN_H_
