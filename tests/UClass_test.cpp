// The catalogue line's parsing: each field up to its delimiter, nothing trimmed, and a short
// line keeping nothing from an earlier one.

#include "UClass.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An aggregate, so a test can list the expected values in braces. All four members are strings, so
// values given in the wrong order would still compile.
struct Fields {
  std::string type, num, ctitle, prof;
};

// The caller supplies the record, so it chooses between a fresh one and one that an earlier line
// has filled. The result holds its own copies, which a later parse of the same record leaves
// alone.
Fields Parse(UClass& course, const std::string& line) {
  course.setFromCsvLine(line);
  return {course.getType(), course.getNum(), course.getCtitle(), course.getProf()};
}

// `line` only labels a failure. EXPECT rather than ASSERT lets one bad line report every field
// that differs.
void ExpectFields(const Fields& got, const Fields& want, const std::string& line) {
  EXPECT_EQ(got.type, want.type) << "line: " << line;
  EXPECT_EQ(got.num, want.num) << "line: " << line;
  EXPECT_EQ(got.ctitle, want.ctitle) << "line: " << line;
  EXPECT_EQ(got.prof, want.prof) << "line: " << line;
}

TEST(UClassTest, NewRecordIsEmpty) {
  const UClass course;
  EXPECT_EQ(course.getType(), "");
  EXPECT_EQ(course.getNum(), "");
  EXPECT_EQ(course.getCtitle(), "");
  EXPECT_EQ(course.getProf(), "");
}

TEST(UClassTest, SplitsLineIntoFields) {
  // The first space ends the type, then commas end the number, title and professor; text after a
  // third comma is dropped. So " ,,," gives four empty fields, while ",,," has no space and is all
  // type.
  const struct {
    // A std::string built with an explicit length, 13 in the case with NULs, keeps the bytes after
    // the first NUL.
    std::string line;
    Fields want;
  } cases[] = {
      {"CSCI 112,Data Structures,Staff", {"CSCI", "112", "Data Structures", "Staff"}},
      {"CSCI 112,A,B,C", {"CSCI", "112", "A", "B"}},
      {"CSCI 112,A,B,C,D,E", {"CSCI", "112", "A", "B"}},
      {"CSCI 112 ,A,B", {"CSCI", "112 ", "A", "B"}},
      {"CSCI  112,A,B", {"CSCI", " 112", "A", "B"}},
      {" CSCI 112,A,B", {"", "CSCI 112", "A", "B"}},
      {"CSCI\t112,A,B", {"CSCI\t112,A,B", "", "", ""}},
      {"CSCI 112,A,Staff\r", {"CSCI", "112", "A", "Staff\r"}},
      {"CSCI 112,,Staff", {"CSCI", "112", "", "Staff"}},
      {"CSCI 1 2,A B,C D", {"CSCI", "1 2", "A B", "C D"}},
      {"BIOB 160,Cells - Part One,Ann-Marie Ode",
       {"BIOB", "160", "Cells - Part One", "Ann-Marie Ode"}},
      {std::string("CSCI 1\0002,A\0,B", 13),
       {"CSCI", std::string("1\0002", 3), std::string("A\0", 2), "B"}},
      {"", {"", "", "", ""}},
      {"CSCI", {"CSCI", "", "", ""}},
      {"CSCI ", {"CSCI", "", "", ""}},
      {"CSCI 2", {"CSCI", "2", "", ""}},
      {"CSCI 2,", {"CSCI", "2", "", ""}},
      {"CSCI 3,Only Title", {"CSCI", "3", "Only Title", ""}},
      {"CSCI 3,Only Title,", {"CSCI", "3", "Only Title", ""}},
      {",,,", {",,,", "", "", ""}},
      {" ,,,", {"", "", "", ""}},
  };
  for (const auto& c : cases) {
    // A fresh record for each case, so no result depends on the order of the table.
    UClass course;
    ExpectFields(Parse(course, c.line), c.want, c.line);
  }
}

// The catalogue reuses one record for every line, so a short line must not keep
// fields that an earlier line wrote.
TEST(UClassTest, ShortLineKeepsNothingFromEarlierLine) {
  UClass course;
  Parse(course, "CSCI 112,Data Structures,Staff");
  ExpectFields(Parse(course, "CSCI 2"), {"CSCI", "2", "", ""}, "CSCI 2");
  // Filled again because "CSCI 2" left the title and professor empty, and the next check would
  // then pass without anything being cleared.
  Parse(course, "CSCI 112,Data Structures,Staff");
  ExpectFields(Parse(course, "CSCI 3,Only Title"), {"CSCI", "3", "Only Title", ""},
               "CSCI 3,Only Title");
  Parse(course, "CSCI 112,Data Structures,Staff");
  ExpectFields(Parse(course, ""), {"", "", "", ""}, "(empty line)");
}

}  // namespace
