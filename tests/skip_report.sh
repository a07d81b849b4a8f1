#!/usr/bin/env bash
# Run after ctest, as the README's test command does: says why each test that was skipped, in
# whole or in part, did not run, which ctest's summary does not. It reads the tests' output from
# the log that ctest writes once it has run them: the end-to-end scripts' "skipped" lines, which
# name the check, and the reason that GoogleTest prints after "Skipped".
# Usage: skip_report.sh BUILD_DIR
set -u
log=$1/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $3; next }
  /^skipped/ { reasons[++count] = name ": " $0; next }
  after_gtest_skip { reasons[++count] = name ": skipped: " $0; after_gtest_skip = 0; next }
  /: Skipped$/ { after_gtest_skip = 1 }
  END {
    if (count == 0) exit
    print "Why the tests that did not run, or ran in part, were skipped:"
    for (i = 1; i <= count; ++i) print "  " reasons[i]
  }
' "$log"
