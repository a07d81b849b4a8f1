// The BIOB output line.

#include "Biob.h"

#include <gtest/gtest.h>

#include "capture.h"

namespace {

// The number runs from the first space to the comma, so "160 " keeps its trailing space, and a
// '\r' before the line end stays in the professor field.
TEST(BiobTest, PrintsTypeNumberTitleProfessor) {
  const struct {
    const char* line;
    const char* printed;
  } cases[] = {
      {"BIOB 112,Data Structures,Staff", "BIOB-112-Data Structures-Staff\n"},
      {"BIOB 112,,Staff", "BIOB-112--Staff\n"},
      {"BIOB 112,Data Structures,Staff\r", "BIOB-112-Data Structures-Staff\r\n"},
      {"BIOB 160 ,Living Systems,Teresa Gallardo", "BIOB-160 -Living Systems-Teresa Gallardo\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrintedLine<Biob>(c.line), c.printed) << c.line;
}

}  // namespace
