// What the unit tests read of standard output: the text written while a capture lives, and a
// record's output line.

#ifndef CLASSQUERY_TESTS_CAPTURE_H_
#define CLASSQUERY_TESTS_CAPTURE_H_

#include <iostream>
#include <sstream>
#include <string>

#include "UClass.h"

// Collects what is written to std::cout while it lives.
class CaptureStdout {
 public:
  CaptureStdout() : saved_(std::cout.rdbuf(out_.rdbuf())) {}
  ~CaptureStdout() { std::cout.rdbuf(saved_); }
  CaptureStdout(const CaptureStdout&) = delete;
  CaptureStdout& operator=(const CaptureStdout&) = delete;

  std::string Text() const { return out_.str(); }

 private:
  std::ostringstream out_;
  std::streambuf* saved_;
};

// The output line of the department record `Record` made from catalogue line `line`.
template <typename Record>
std::string PrintedLine(const std::string& line) {
  UClass course;
  course.setFromCsvLine(line);
  const Record record(course);
  CaptureStdout capture;
  record.Print();
  return capture.Text();
}

#endif  // CLASSQUERY_TESTS_CAPTURE_H_
