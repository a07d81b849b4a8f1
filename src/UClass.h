// A course record and the catalogue line format: UClass parses one line into its four fields
// and hands them out; the department records print them.

#ifndef CLASSQUERY_UCLASS_H_
#define CLASSQUERY_UCLASS_H_

#include <string>

// One course as a catalogue line gives it: type code, number, title and professor.
// The department records derive from it and add their own output line.
class UClass {
 public:
  // Fills the four fields from a line "TYPE NUM,TITLE,PROF[,anything]". A field that the line
  // does not reach is cleared, even if it held a value from an earlier line.
  void setFromCsvLine(std::string line);

  [[nodiscard]] std::string getType() const;
  [[nodiscard]] std::string getNum() const;
  [[nodiscard]] std::string getCtitle() const;
  [[nodiscard]] std::string getProf() const;

 protected:
  // Writes the four fields joined by '-' as one line to standard output and flushes it. The
  // line is built first, so that it goes out in one write when standard output's buffer holds
  // it; a longer line goes out in as many as the buffer needs.
  static void PrintFields(const std::string& first, const std::string& second,
                          const std::string& third, const std::string& fourth);

  std::string type;
  std::string num;
  std::string ctitle;
  std::string prof;
};

#endif  // CLASSQUERY_UCLASS_H_
