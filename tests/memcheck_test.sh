#!/usr/bin/env bash
# valgrind's memcheck over the program as it is built: a session that lists and looks up in every
# department reports no error and no definite or indirect leak, and writes what the program
# writes without valgrind. memcheck serves every form of operator new and delete itself, so in a
# build with the pool it checks the rest of the program, and the pool's code does not run.
# Usage: memcheck_test.sh CLASSQUERY [CATALOGUE]   (default: tests/data/semester.csv)
set -u
here=$(cd "$(dirname "$0")" && pwd)
catalogue=$(realpath -- "${2-$here/data/semester.csv}")
# shellcheck source-path=SCRIPTDIR source=e2e_lib.sh
source "$here/e2e_lib.sh"
if [ -n "${CLASSQUERY_SANITIZED-}" ]; then skip "AddressSanitizer and valgrind exclude each other"; fi
if [ ${#prefix[@]} -gt 0 ]; then skip "it runs valgrind itself"; fi
command -v valgrind >/dev/null || skip "valgrind (Debian package valgrind) is not installed"

printf 't CSCI t EGEN t BIOB n CSCI 232 n EGEN 101 n BIOB 160 t csci n x 1 q\n' >in
check session_without_valgrind
launch -i in "$bin" "$catalogue"
[ "$status" -eq 0 ] || fail "without valgrind: status $status"
cp out want

check session_under_memcheck
launch -i in valgrind -q --error-exitcode=99 --leak-check=full \
  --errors-for-leak-kinds=definite,indirect --log-file="$work/memcheck.log" "$bin" "$catalogue"
expect 0 want
if [ -s memcheck.log ]; then fail "memcheck reported:"; head -40 memcheck.log; fi

finish
