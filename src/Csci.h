// The CSCI department's course record and its output line.

#ifndef CLASSQUERY_CSCI_H_
#define CLASSQUERY_CSCI_H_

#include "UClass.h"

// A course of the CSCI department; it prints as TYPE-TITLE-NUMBER-PROFESSOR.
class Csci : public UClass {
 public:
  explicit Csci(const UClass& course);

  // Writes the course's output line to standard output and flushes it.
  void Print() const;
};

#endif  // CLASSQUERY_CSCI_H_
