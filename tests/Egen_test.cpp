// The EGEN output line.

#include "Egen.h"

#include <gtest/gtest.h>

#include "capture.h"

namespace {

// Passes one line at a time through PrintedLine and compares the whole output exactly. The
// professor is printed second, so a carriage return from the line's end lands mid-line, and an
// empty title leaves two dashes together.
TEST(EgenTest, PrintsTypeProfessorTitleNumber) {
  const struct {
    const char* line;
    const char* printed;
  } cases[] = {
      {"EGEN 112,Data Structures,Staff", "EGEN-Staff-Data Structures-112\n"},
      {"EGEN 112,,Staff", "EGEN-Staff--112\n"},
      {"EGEN 112,Data Structures,Staff\r", "EGEN-Staff\r-Data Structures-112\n"},
      {"EGEN 201,Mechanics - Statics,Rosa Delgado", "EGEN-Rosa Delgado-Mechanics - Statics-201\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrintedLine<Egen>(c.line), c.printed) << c.line;
}

}  // namespace
