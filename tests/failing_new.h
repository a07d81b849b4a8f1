// An operator new for the unit tests that fails when told to, so that a test can run out of
// memory at each allocation of the code it calls in turn. It replaces the global operator new
// and delete of the test binary that links failing_new.cpp.

#ifndef CLASSQUERY_TESTS_FAILING_NEW_H_
#define CLASSQUERY_TESTS_FAILING_NEW_H_

namespace failing_new {

// Makes the `n`th allocation from now on throw std::bad_alloc, 1 being the next one; 0 makes none
// fail.
void FailAt(long n);

// Whether the allocation that FailAt asked for has failed.
bool Failed();

}  // namespace failing_new

#endif  // CLASSQUERY_TESTS_FAILING_NEW_H_
