// A read for the unit tests of the stream buffers that says the end of the file early when told
// to, as one on a network file system may after another client cut the file, and counts its
// calls. It replaces the C library's read in the test binary that links failing_read.cpp, on
// every target, so that a test needs no tracer to end a file before its size.

#ifndef CLASSQUERY_TESTS_FAILING_READ_H_
#define CLASSQUERY_TESTS_FAILING_READ_H_

namespace failing_read {

// Makes the `n`th read from now on return 0, the end of the file, 1 being the next one; 0 makes
// none do so.
void EndAt(int n);

// The reads made since the program started.
int Reads();

}  // namespace failing_read

#endif  // CLASSQUERY_TESTS_FAILING_READ_H_
