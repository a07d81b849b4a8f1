// The catalogue: loading in file order, all or nothing when a read fails or memory runs out, the
// listing and the lookup with their messages.

#include "Semester.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ios>
#include <new>
#include <sstream>
#include <streambuf>
#include <string>

#include "capture.h"
#include "failing_new.h"

namespace {

// Feeds text to a Semester as a stream and judges its contents only by what its two print calls
// write to standard output. The fixture holds the catalogue and wraps both calls in a capture. The
// tests of failure swap the plain stream for one that throws part way, or make a chosen allocation
// fail, then list the departments to see what was kept. Reads add up, so a loop that needs an
// empty catalogue assigns a new Semester first.
const char kMismatch[] = "Input doesn't match BIOB, CSCI, or EGEN (Make sure it's upper case)\n";
const char kNotFound[] = "Or, the number is not in the database\n";

class SemesterTest : public ::testing::Test {
 protected:
  void Load(const std::string& text) {
    std::istringstream file(text);
    semester_.Read(file);
  }
  // The result is built while the capture is still in scope, so it holds the output of this one
  // call.
  std::string ListType(const std::string& type) const {
    CaptureStdout capture;
    semester_.PrintType(type);
    return capture.Text();
  }
  std::string Lookup(const std::string& type, const std::string& num) const {
    CaptureStdout capture;
    semester_.PrintNumber(type, num);
    return capture.Text();
  }

  Semester semester_;
};

// The heading, the empty line, MATH, the lower-case type and the line with a leading space must
// all be passed over. CSCI 135 stands here twice and must be kept twice; the last line has no
// newline and must still load.
const char kMixed[] =
    "type number,title,professor\n"
    "CSCI 135,Fundamentals I,Marcus Oyelaran\n"
    "BIOB 160,Living Systems,Teresa Gallardo\n"
    "\n"
    "EGEN 101,Calculations,Owen Pritchard\n"
    "MATH 171,Calculus I,Ellen Marsh\n"
    "csci 999,Lower Case,Nobody\n"
    " CSCI 998,Leading Space,Nobody\n"
    "CSCI 232,Data Structures,Priya Ramaswamy\n"
    "CSCI 232,Data Structures,Jonas Weber\n"
    "BIOB 170,Diversity,Samuel Achterberg\n"
    "CSCI 135,Fundamentals I,Marcus Oyelaran\n"
    "EGEN 201,Statics,Rosa Delgado";

TEST_F(SemesterTest, ListsEachDepartmentInFileOrder) {
  Load(kMixed);
  EXPECT_EQ(ListType("CSCI"),
            "CSCI-Fundamentals I-135-Marcus Oyelaran\n"
            "CSCI-Data Structures-232-Priya Ramaswamy\n"
            "CSCI-Data Structures-232-Jonas Weber\n"
            "CSCI-Fundamentals I-135-Marcus Oyelaran\n");
  EXPECT_EQ(ListType("BIOB"),
            "BIOB-160-Living Systems-Teresa Gallardo\n"
            "BIOB-170-Diversity-Samuel Achterberg\n");
  EXPECT_EQ(ListType("EGEN"),
            "EGEN-Owen Pritchard-Calculations-101\n"
            "EGEN-Rosa Delgado-Statics-201\n");
}

TEST_F(SemesterTest, ListingTwiceGivesTheSameLines) {
  Load(kMixed);
  const std::string first = ListType("BIOB");
  // Without this check, two empty listings would pass as equal.
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(ListType("BIOB"), first);
}

TEST_F(SemesterTest, UnknownTypeGetsMessage) {
  Load(kMixed);
  // Near misses of a valid type: the match is on the whole string and on case, so neither a
  // prefix, a longer word nor a trailing space will do.
  for (const char* type : {"csci", "MATH", "", "CSCI ", "CSC", "CSCIX"}) {
    EXPECT_EQ(ListType(type), kMismatch) << "type: '" << type << "'";
  }
}

TEST_F(SemesterTest, LinesWithCarriageReturnsKeepThem) {
  Load("CSCI 112,Data Structures,Staff\r\nEGEN 101,Calc,Owen\r\nBIOB\r\n");
  // Only the newline is taken off a line, so the return stays in the professor's name: last in a
  // CSCI line, in the middle of an EGEN one. In the third line it belongs to the type, which is
  // then not BIOB, and the line is skipped.
  EXPECT_EQ(ListType("CSCI"), "CSCI-Data Structures-112-Staff\r\n");
  EXPECT_EQ(ListType("EGEN"), "EGEN-Owen\r-Calc-101\n");
  EXPECT_EQ(ListType("BIOB"), "");
}

TEST_F(SemesterTest, ShortLinesTakeNothingFromSkippedOrEarlierLines) {
  Load(
      "CSCI 112,Data Structures,Staff\nMATH 171,Calculus I,Ellen Marsh\nCSCI 2\n"
      "CSCI 3,Only Title\n\nCSCI\n");
  // A missing field prints as empty: "CSCI 2" has no commas and gives "CSCI--2-". A field carried
  // over from the line before would show up here as a title or a professor.
  EXPECT_EQ(ListType("CSCI"),
            "CSCI-Data Structures-112-Staff\n"
            "CSCI--2-\n"
            "CSCI-Only Title-3-\n"
            "CSCI---\n");
}

TEST_F(SemesterTest, EmptyCatalogueListsNothing) {
  Load("");
  for (const char* type : {"CSCI", "EGEN", "BIOB"}) EXPECT_EQ(ListType(type), "") << type;
  // The message depends on the type alone, not on whether any course is loaded.
  EXPECT_EQ(ListType("csci"), kMismatch);
}

TEST_F(SemesterTest, FileThatCannotBeOpenedLoadsNothing) {
  std::ifstream missing("/nonexistent/classquery/classes.csv");
  semester_.Read(missing);
  for (const char* type : {"CSCI", "EGEN", "BIOB"}) EXPECT_EQ(ListType(type), "") << type;
}

// A catalogue file that gives two full lines and part of a third, then fails as a stream buffer
// does: it runs out of memory or reports a failed read by throwing.
class FailingFile : public std::streambuf {
 public:
  enum Failure { kOutOfMemory, kReadError };
  explicit FailingFile(Failure failure) : failure_(failure) {
    // All the text is available from the start, so underflow is first called when it is used up,
    // inside the third line.
    setg(text_, text_, text_ + sizeof text_ - 1);
  }

 protected:
  // The istream functions catch what a buffer throws, set badbit, and rethrow only if the
  // exception mask holds badbit.
  int_type underflow() override {
    if (failure_ == kOutOfMemory) throw std::bad_alloc();
    throw std::ios_base::failure("read error");
  }

 private:
  Failure failure_;
  char text_[47] = "CSCI 112,Data Structures,Staff\nBIOB 160,T,P\nE";
};

TEST_F(SemesterTest, ReadingAgainAppends) {
  Load("BIOB 1,T,P\nCSCI 2,U,Q\n");
  Load("BIOB 3,V,R\n");
  EXPECT_EQ(ListType("BIOB"), "BIOB-1-T-P\nBIOB-3-V-R\n");
  EXPECT_EQ(ListType("CSCI"), "CSCI-U-2-Q\n");
}

TEST_F(SemesterTest, FileThatFailsPartWayLeavesTheCatalogueAsItWas) {
  Load("BIOB 1,T,P\n");
  FailingFile buffer(FailingFile::kReadError);
  std::istream file(&buffer);
  semester_.Read(file);
  // A read error shows in the stream's state and is not thrown. The two full lines that came
  // before it must not appear in the listings below.
  EXPECT_TRUE(file.bad());
  EXPECT_EQ(file.exceptions(), std::ios::goodbit);
  EXPECT_EQ(ListType("BIOB"), "BIOB-1-T-P\n");
  EXPECT_EQ(ListType("CSCI"), "");
}

TEST_F(SemesterTest, RunningOutOfMemoryWhileLoadingThrowsAndLoadsNothing) {
  Load("EGEN 1,T,P\n");
  FailingFile buffer(FailingFile::kOutOfMemory);
  std::istream file(&buffer);
  // This mask lacks badbit, so the stream alone would swallow the bad_alloc; Read must let it out
  // and still put this mask back.
  file.exceptions(std::ios::eofbit);
  EXPECT_THROW(semester_.Read(file), std::bad_alloc);
  EXPECT_EQ(file.exceptions(), std::ios::eofbit);
  EXPECT_EQ(ListType("CSCI"), "");
  EXPECT_EQ(ListType("EGEN"), "EGEN-P-T-1\n");
}

TEST_F(SemesterTest, RunningOutOfMemoryWhileReadingAgainLeavesTheCatalogueAsItWas) {
  // Courses of every department, then more of each: wherever memory runs out in the second
  // read, among the appends to the three lists too, the catalogue is the first one whole.
  for (long n = 1;; ++n) {
    semester_ = Semester();
    // Loaded before the failure is armed, so only the second read can run out of memory.
    Load("CSCI 1,T,P\nEGEN 2,T,P\nBIOB 3,T,P\n");
    std::istringstream file("CSCI 4,U,Q\nEGEN 5,U,Q\nBIOB 6,U,Q\n");
    bool threw = false;
    failing_new::FailAt(n);
    try {
      semester_.Read(file);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    const bool failed = failing_new::Failed();
    // Disarmed before the checks, since the listings allocate strings of their own.
    failing_new::FailAt(0);
    // A failed allocation must come out as bad_alloc, not be swallowed and leave a short
    // catalogue.
    ASSERT_EQ(threw, failed) << "allocation " << n;
    // The first n at which nothing fails is past the read's last allocation, so each one has been
    // tried: were there nine, n from 1 to 9 would fail and 10 would end the loop.
    if (!failed) {
      EXPECT_EQ(ListType("CSCI"), "CSCI-T-1-P\nCSCI-U-4-Q\n");
      EXPECT_EQ(ListType("EGEN"), "EGEN-P-T-2\nEGEN-Q-U-5\n");
      EXPECT_EQ(ListType("BIOB"), "BIOB-3-T-P\nBIOB-6-U-Q\n");
      EXPECT_GT(n, 6) << "too few allocations for the three lists and their appends";
      break;
    }
    EXPECT_EQ(ListType("CSCI"), "CSCI-T-1-P\n") << "allocation " << n;
    EXPECT_EQ(ListType("EGEN"), "EGEN-P-T-2\n") << "allocation " << n;
    EXPECT_EQ(ListType("BIOB"), "BIOB-3-T-P\n") << "allocation " << n;
  }
}

TEST_F(SemesterTest, ReadLeavesTheExceptionMaskAsItFoundIt) {
  std::istringstream file("CSCI 1,T,P\n");
  semester_.Read(file);
  EXPECT_TRUE(file.eof());
  EXPECT_EQ(file.exceptions(), std::ios::goodbit);
  EXPECT_EQ(ListType("CSCI"), "CSCI-T-1-P\n");
}

TEST_F(SemesterTest, FileReadWholeLoadsUnderAnyExceptionMask) {
  // Restoring a mask that asks for eofbit or failbit on a stream at its end throws, as any read
  // there would; the catalogue must hold the file all the same.
  const std::ios::iostate masks[] = {std::ios::goodbit,
                                     std::ios::badbit,
                                     std::ios::eofbit,
                                     std::ios::failbit,
                                     std::ios::eofbit | std::ios::failbit,
                                     std::ios::badbit | std::ios::eofbit | std::ios::failbit};
  for (const std::ios::iostate mask : masks) {
    semester_ = Semester();
    std::istringstream file("BIOB 1,T,P\nCSCI 2,U,Q");
    // Nothing is thrown here, as the new stream has no error bit set yet.
    file.exceptions(mask);
    bool thrown = false;
    try {
      semester_.Read(file);
    } catch (const std::ios_base::failure&) {
      thrown = true;
    }
    // Reading to the end leaves eofbit and failbit set but not badbit, so a mask of badbit alone
    // does not throw.
    EXPECT_EQ(thrown, (mask & (std::ios::eofbit | std::ios::failbit)) != 0) << "mask " << mask;
    EXPECT_EQ(file.exceptions(), mask);
    EXPECT_EQ(ListType("BIOB"), "BIOB-1-T-P\n") << "mask " << mask;
    EXPECT_EQ(ListType("CSCI"), "CSCI-U-2-Q\n") << "mask " << mask;
  }
}

TEST_F(SemesterTest, LookupPrintsEveryMatchInFileOrder) {
  Load(kMixed);
  EXPECT_EQ(Lookup("CSCI", "232"),
            "CSCI-Data Structures-232-Priya Ramaswamy\n"
            "CSCI-Data Structures-232-Jonas Weber\n");
  EXPECT_EQ(Lookup("BIOB", "170"), "BIOB-170-Diversity-Samuel Achterberg\n");
  EXPECT_EQ(Lookup("EGEN", "201"), "EGEN-Rosa Delgado-Statics-201\n");
}

// The number runs from the space after the type to the first comma, spaces included. Compared as
// values, 112, 0112 and 112.0 would all be the same course.
TEST_F(SemesterTest, LookupComparesNumbersAsText) {
  Load("CSCI 112,Exact,A\nCSCI 112 ,Trailing Space,B\nCSCI 0112,Leading Zero,C\n");
  EXPECT_EQ(Lookup("CSCI", "112"), "CSCI-Exact-112-A\n");
  EXPECT_EQ(Lookup("CSCI", "112 "), "CSCI-Trailing Space-112 -B\n");
  EXPECT_EQ(Lookup("CSCI", "0112"), "CSCI-Leading Zero-0112-C\n");
  EXPECT_EQ(Lookup("CSCI", "112.0"), "");
  EXPECT_EQ(Lookup("CSCI", "11"), "");
  EXPECT_EQ(Lookup("CSCI", ""), "");
}

TEST_F(SemesterTest, LookupUnderAnotherDepartmentFindsNothing) {
  Load(kMixed);
  // The number exists under CSCI, but a valid type without a match prints nothing, not even a
  // message.
  EXPECT_EQ(Lookup("EGEN", "232"), "");
  EXPECT_EQ(Lookup("BIOB", "135"), "");
}

TEST_F(SemesterTest, LookupWithUnknownTypeGetsTwoLineMessage) {
  Load(kMixed);
  const std::string message = std::string(kMismatch) + kNotFound;
  EXPECT_EQ(Lookup("csci", "232"), message);
  // The type decides, not the number: the file has a MATH 171 line, yet the answer is the same as
  // for a number it lacks.
  EXPECT_EQ(Lookup("MATH", "171"), message);
  EXPECT_EQ(Lookup("", ""), message);
}

TEST_F(SemesterTest, LookupInEmptyCatalogue) {
  Load("");
  EXPECT_EQ(Lookup("CSCI", "112"), "");
  EXPECT_EQ(Lookup("XYZ", "112"), std::string(kMismatch) + kNotFound);
}

}  // namespace
