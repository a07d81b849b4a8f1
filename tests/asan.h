// Tells the unit tests whether AddressSanitizer is built in, for the tests it cannot run.

#ifndef CLASSQUERY_TESTS_ASAN_H_
#define CLASSQUERY_TESTS_ASAN_H_

// CLASSQUERY_ASAN is defined where AddressSanitizer is built in, by g++ or by clang++.
#if defined(__SANITIZE_ADDRESS__)
#define CLASSQUERY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CLASSQUERY_ASAN 1
#endif
#endif

#endif  // CLASSQUERY_TESTS_ASAN_H_
