#!/usr/bin/env bash
# The lines classquery writes on standard error: none ends the run by a signal however standard
# error fails (a pipe whose reader has gone, a file over the size limit), and each line goes out
# in one system call, so that the lines of many programs written to one file or one pipe stay
# whole.
# Usage: standard_error_test.sh CLASSQUERY
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=e2e_lib.sh
source "$here/e2e_lib.sh"

printf 't BIOB q\n' >in
: >nothing

# A write to a pipe whose reader has gone raises SIGPIPE, which would end the run with 141; one
# to a file over `ulimit -f` raises SIGXFSZ, which would end it with 153.
check write_error_line_with_stderr_a_pipe_whose_reader_has_gone
with_stderr_gone /dev/full missing.csv
: >out
expect 1 nothing

check write_error_line_with_stderr_a_file_over_the_size_limit
launch -i in -o /dev/full -f 0 "$bin" missing.csv
: >out
expect 1 nothing

check argument_error_with_stderr_a_pipe_whose_reader_has_gone
with_stderr_gone out a b
expect 2 nothing

check argument_error_with_stderr_a_file_over_the_size_limit
launch -i in -f 0 "$bin" a b
expect 2 nothing

# The read error: standard input a directory, read after the menu.
printf '%s' "$menu" >menu_only

check read_error_line_with_stderr_a_pipe_whose_reader_has_gone
input=. with_stderr_gone out cat.csv
expect 1 menu_only

check read_error_line_with_stderr_a_file_over_the_size_limit
launch -i . -f 0 "$bin" cat.csv
expect 1 menu_only

# 60 programs at once, standard input a directory, write their read error to one file, and to
# one pipe; each line must come out whole.
read_error=$'classquery: read error: Is a directory\n'
for _ in $(seq 60); do printf '%s' "$read_error"; done >want

check processes_sharing_one_stderr_file
: >shared
for _ in $(seq 60); do
  "${prefix[@]}" "$bin" cat.csv <. >/dev/null 2>>shared &
done
wait
same "the shared standard error" want shared

check processes_sharing_one_stderr_pipe
for _ in $(seq 60); do
  "${prefix[@]}" "$bin" cat.csv <. >/dev/null &
done 2>&1 | cat >got
same "the shared standard error" want got

check read_error_line_in_one_write
# The whole line in one write(2) to descriptor 2, and nothing else written there.
if require_strace check; then
  if [ ${#prefix[@]} -gt 0 ]; then
    skip_check "${prefix[0]} cannot run under strace"
  else
    launch -i . strace -qq -o trace -e trace=write -e signal=none -s 100 "$bin" cat.csv
    printf 'write(2, "%s\\n", %d) = %d\n' "${read_error%$'\n'}" "${#read_error}" \
      "${#read_error}" >want
    grep '^write(2,' trace | sed 's/)  *= /) = /' >writes
    same "the writes to standard error" want writes
  fi
fi

finish
