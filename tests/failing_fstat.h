// An fstat for the unit tests of the catalogue's stream buffer that fails, or reports a size
// other than the file's or no blocks, when told to. It replaces the C library's fstat in the test
// binary that links failing_fstat.cpp, on every target, so that a test needs no tracer to reach the
// checks that an fstat's answer drives.

#ifndef CLASSQUERY_TESTS_FAILING_FSTAT_H_
#define CLASSQUERY_TESTS_FAILING_FSTAT_H_

#include <sys/types.h>

namespace failing_fstat {

// Makes the `n`th fstat from now on fail with EIO, 1 being the next one; 0 makes none fail.
void FailAt(int n);

// Makes every fstat from now on report `bytes` more than the file's size; 0 reports it as it is.
void AddToSize(off_t bytes);

// Makes every fstat from now on report that the file holds no blocks, as a sysfs or procfs file
// does, when `none` is true; false reports its blocks as they are.
void ReportNoBlocks(bool none);

}  // namespace failing_fstat

#endif  // CLASSQUERY_TESTS_FAILING_FSTAT_H_
