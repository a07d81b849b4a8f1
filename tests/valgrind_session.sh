#!/usr/bin/env bash
# Runs classquery under valgrind's memcheck through every path: no argument, a catalogue and a
# missing one, both queries with found, missing and unknown answers, end of input, a write error
# and the argument error. Any memory error or leak fails. Usage: valgrind_session.sh CLASSQUERY
set -u
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
report=$(mktemp)
trap 'rm -f "$report"' EXIT
failures=0

# session EXPECTED-STATUS STDIN-TEXT STDOUT-TARGET ARGS...
session() {
  local want=$1 input=$2 target=$3
  shift 3
  printf '%b' "$input" | valgrind -q --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all \
    --error-exitcode=99 --log-file="$report" "$bin" "$@" >"$target" 2>/dev/null
  local status=$?
  if [ "$status" -ne "$want" ]; then
    echo "FAIL: classquery $* <<< '$input' ended with $status, expected $want"
    cat "$report"
    failures=$((failures + 1))
  fi
}

all='t CSCI\nt EGEN\nt BIOB\nt csci\nn CSCI 232\nn EGEN 101\nn BIOB 170\nn BIOB 999\nn x 1\nfoo\n'
session 0 "${all}q\n" /dev/null "$here/data/semester.csv"
session 0 "${all}" /dev/null "$here/data/crlf.csv"
session 0 't CSCI\nn' /dev/null /nonexistent/classes.csv
session 0 'q\n' /dev/null
session 1 "${all}q\n" /dev/full "$here/data/semester.csv"
session 2 'q\n' /dev/null a b
echo "valgrind sessions: $failures failed"
[ "$failures" -eq 0 ]
