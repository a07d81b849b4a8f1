#ifndef CLASSQUERY_SEMESTER_H_
#define CLASSQUERY_SEMESTER_H_

#include <istream>
#include <string>
#include <vector>

#include "Biob.h"
#include "Csci.h"
#include "Egen.h"

// One semester's catalogue: the courses of each known department in file order, and the two
// queries over them.
class Semester {
 public:
  // Appends a record for every line of `file` whose type code is CSCI, EGEN or BIOB, once the
  // file has been read to its end; a file whose buffer throws std::ios_base::failure (a failed
  // read) appends nothing, and running out of memory throws std::bad_alloc and appends nothing.
  // Then puts the exception mask of `file` back as it was, which throws std::ios_base::failure
  // if the mask asks for a state that the stream is in (eofbit, say, after a whole file).
  void Read(std::istream& file);

  // Prints every course of department `type`, or a message when `type` names none.
  void PrintType(std::string type) const;

  // Prints every course of department `type` whose number is exactly `num`.
  void PrintNumber(std::string type, std::string num) const;

 private:
  std::vector<Csci> csciList;
  std::vector<Egen> egenList;
  std::vector<Biob> biobList;
};

#endif  // CLASSQUERY_SEMESTER_H_
