// One semester's catalogue: loading it from a file, and the two queries of the menu.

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
  // Reads `file` to its end and then appends a record for every line whose type code is CSCI,
  // EGEN or BIOB. If a read fails (the file's buffer throws std::ios_base::failure), nothing is
  // appended. If memory runs out, or a line is as long as a string can be, nothing is appended
  // and std::bad_alloc is thrown. At the end the exception mask of `file` is put back as it was;
  // if that mask asks for a state the stream is in (eofbit after a whole file, say), putting it
  // back throws std::ios_base::failure.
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
