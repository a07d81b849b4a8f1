#!/usr/bin/env bash
# The lines classquery writes on standard error: none ends the run by a signal however standard
# error fails (a pipe whose reader has gone, a file over the size limit), and the signal mask is
# put back after each; a path that is not printable UTF-8 is quoted, so that its line stays one
# line; and each line goes out in one system call, so that lines of up to 4,096 bytes written
# to one pipe by many programs stay whole.
# Usage: standard_error_test.sh CLASSQUERY
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=e2e_lib.sh
source "$here/e2e_lib.sh"

printf 't BIOB q\n' >in
printf '%s%s%s' "$menu" "$type_prompt" "$menu" >empty_session
: >nothing

# A write to a pipe whose reader has gone raises SIGPIPE, which would end the run with 141; one
# to a file over `ulimit -f` raises SIGXFSZ, which would end it with 153.
check catalogue_line_with_stderr_a_pipe_whose_reader_has_gone
with_stderr_gone out missing.csv
expect 0 empty_session

check catalogue_line_with_stderr_a_file_over_the_size_limit
launch -i in -f 0 "$bin" missing.csv
expect 0 empty_session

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

check signal_mask_put_back_after_a_line
# After the catalogue's line, standard output's reader goes, and SIGPIPE must end the run as it
# does when nothing was said: had the line left SIGPIPE blocked, the run would end with a write
# error instead.
for _ in $(seq 2000); do printf 't BIOB\n'; done >listings
launch -i listings -b 9 env --default-signal=PIPE "$bin" missing.csv
printf 'Choices:\n' >want
expect 141 want $'classquery: missing.csv: No such file or directory\n'

check path_with_control_bytes_quoted
# Quoted as the shell's $'...', so that the path's line end cannot forge a second line and its
# escape cannot reach the terminal; a quote and a backslash in it are escaped too.
printf 'q\n' >in
launch -i in "$bin" $'no\nclassquery: /srv/classes.csv: loaded 120 courses'
printf '%s' "$menu" >want
expect 0 want $'classquery: $\'no\\nclassquery: /srv/classes.csv: loaded 120 courses\': No such file or directory\n'
launch -i in "$bin" $'\e[31mred\tit\'s\\\x7f\x01\r.csv'
expect 0 want $'classquery: $\'\\x1b[31mred\\tit\\\'s\\\\\\x7f\\x01\\r.csv\': No such file or directory\n'

check path_of_printable_utf8_as_it_is
launch -i in "$bin" $'caf\xc3\xa9 $\'x\'\\ "y".csv'
expect 0 want $'classquery: caf\xc3\xa9 $\'x\'\\ "y".csv: No such file or directory\n'

check paths_quoted_unless_printable_utf8
# Each path, as printf's format, and how its line shows it: as it is when it is well-formed UTF-8
# of printable characters, else quoted with each byte of a control (C1, the line and paragraph
# separators, the bidirectional controls) or of a sequence that is not UTF-8 as \xHH, also
# before a hex digit. bash must decode the quoted form back to the path's bytes.
while read -r format shown; do
  # shellcheck disable=SC2059  # the format is the path, written with printf's escapes
  printf -v path "$format"
  launch -i in "$bin" "$path"
  expect 0 want "classquery: $shown: No such file or directory"$'\n'
  decoded=$shown
  if [[ $shown == \$\'* ]]; then eval "decoded=$shown"; fi
  [ "$decoded" = "$path" ] || fail "bash decodes $shown to $(printf '%q' "$decoded"), not the path"
done <<'CASES'
caf\xc3\xa9.csv                  café.csv
\xe4\xb8\xad.csv                 中.csv
\xf0\x9f\x98\x80.csv             😀.csv
caf\xe9.csv                      $'caf\xe9.csv'
a\xc2\x85b                       $'a\xc2\x85b'
\xc2\x9b31m.csv                  $'\xc2\x9b31m.csv'
\x9b31m\x9b\x9b.csv              $'\x9b31m\x9b\x9b.csv'
a\xe2\x80\xa8b\xe2\x80\xa9c      $'a\xe2\x80\xa8b\xe2\x80\xa9c'
\xe2\x80\xaecba.csv              $'\xe2\x80\xaecba.csv'
\xe2\x81\xa6x\xe2\x81\xa9        $'\xe2\x81\xa6x\xe2\x81\xa9'
\xe2\x80\x8fx\xd8\x9c            $'\xe2\x80\x8fx\xd8\x9c'
\xc0\xaf\xe0\x80\xaf             $'\xc0\xaf\xe0\x80\xaf'
\xed\xa0\x80                     $'\xed\xa0\x80'
\xf4\x90\x80\x80                 $'\xf4\x90\x80\x80'
\xff\xfe                         $'\xff\xfe'
caf\xc3                          $'caf\xc3'
\xe4\xb8a                        $'\xe4\xb8a'
\x80abc                          $'\x80abc'
it's\\\xc2\x85\t\xe4\xb8\xad     $'it\'s\\\xc2\x85\t中'
CASES

# 60 programs at once write their line to one file, and to one pipe; each line must come out
# whole. The paths are long, so that a line written in parts would be cut where another program
# could write: on the pipe, each line is 4,096 bytes, the most that one write to a pipe keeps
# whole.
printf 'q\n' >in
# shared_lines LENGTH: the lines that 60 programs with paths of LENGTH bytes say, sorted.
shared_lines() {
  local long_name i
  long_name=$(printf 'x%.0s' $(seq "$1"))
  for i in $(seq 10 69); do
    echo "classquery: $long_name-$i.csv: No such file or directory"
  done | sort >want
}

check processes_sharing_one_stderr_file
shared_lines 200
: >shared
while read -r line; do
  path=${line#classquery: }
  "${prefix[@]}" "$bin" "${path%: No such file or directory}" <in >/dev/null 2>>shared &
done <want
wait
sort shared >got
same "the shared standard error, sorted" want got

check processes_sharing_one_stderr_pipe
# "classquery: ", the path, ": File name too long" and the line end: 4,096 bytes.
shared_lines 4056
sed -i 's/No such file or directory$/File name too long/' want
while read -r line; do
  path=${line#classquery: }
  "${prefix[@]}" "$bin" "${path%: File name too long}" <in >/dev/null &
done <want 2>&1 | sort >got
same "the shared standard error, sorted" want got
[ "$(head -c 4096 got | wc -l)" -le 1 ] || fail "a line is not 4,096 bytes long"

finish
