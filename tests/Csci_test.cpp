// The CSCI output line.

#include "Csci.h"

#include <gtest/gtest.h>

#include "capture.h"

namespace {

TEST(CsciTest, PrintsTypeTitleNumberProfessor) {
  // The title comes before the number here. Dashes inside a field print as they are, so "4-1" adds
  // one more to the line. Fields the line never reaches print empty: "CSCI 2" gives "CSCI--2-".
  const struct {
    const char* line;
    const char* printed;
  } cases[] = {
      {"CSCI 112,Data Structures,Staff", "CSCI-Data Structures-112-Staff\n"},
      {"CSCI 112,,Staff", "CSCI--112-Staff\n"},
      {"CSCI 112,Data Structures,Staff\r", "CSCI-Data Structures-112-Staff\r\n"},
      {"CSCI 4-1,Build - Test,Ann-Marie", "CSCI-Build - Test-4-1-Ann-Marie\n"},
      {"CSCI 2", "CSCI--2-\n"},
      {"CSCI 3,Only Title", "CSCI-Only Title-3-\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrintedLine<Csci>(c.line), c.printed) << c.line;
}

}  // namespace
