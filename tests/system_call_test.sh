#!/usr/bin/env bash
# Watches and alters classquery's system calls with strace: which catalogue it opens with no
# argument, one write for every line and prompt, a close of standard output that fails, reads of
# standard input that fail or would block, and reads of the catalogue that fail or are
# interrupted.
# Usage: system_call_test.sh CLASSQUERY
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=e2e_lib.sh
source "$here/e2e_lib.sh"
require_strace
if [ ${#prefix[@]} -gt 0 ]; then skip "${prefix[0]} cannot run under strace"; fi

printf 'CSCI 1,T,P\nBIOB 2,T,P\nCSCI 3,U,Q\nEGEN 4,V,R\nEGEN 5,W,S\n' >five.csv
printf '%s' "$menu" >menu_only
printf '%s%s' "$menu" "$type_prompt" >menu_and_prompt

check default_path_opened_and_read
# The default catalogue's open returns descriptor 3, open on five.csv, so nothing needs to be
# made at the default path.
printf 't CSCI q\n' >in
launch -i in strace -qq -o trace -e trace=openat -P "$default_catalogue" \
  -e inject=openat:retval=3 "$bin" 3<five.csv
printf '%s%s%sCSCI-T-1-P\nCSCI-U-3-Q\n%s' "$greeting" "$menu" "$type_prompt" "$menu" >want
expect 0 want
# strace writes a backslash and a quote in a path with a backslash before them.
quoted=${default_catalogue//\\/\\\\}
printf 'openat(AT_FDCWD, "%s", O_RDONLY|O_NOCTTY|O_CLOEXEC) = 3 (INJECTED)\n' "${quoted//\"/\\\"}" >want
same "trace of openat" want trace

check default_path_missing
# As any other path: nothing is said, and the menu works on an empty catalogue.
launch -i in strace -qq -o /dev/null -e trace=openat -P "$default_catalogue" \
  -e inject=openat:error=ENOENT "$bin"
printf '%s%s%s%s' "$greeting" "$menu" "$type_prompt" "$menu" >want
expect 0 want

check one_write_for_every_line
printf 't CSCI n BIOB 2 t EGEN n x 1 q\n' >in
launch -i in strace -qq -o trace -e trace=write -e signal=none -s 100 "$bin" five.csv
# The writes as strace shows them: one a line, in quotes, with its line end as \n.
menu_writes=$(printf '%s' "$menu" | sed 's/.*/"&\\n"/')
cat >want <<WANT
$menu_writes
"$type_prompt"
"CSCI-T-1-P\n"
"CSCI-U-3-Q\n"
$menu_writes
"$number_prompt"
"BIOB-2-T-P\n"
$menu_writes
"$type_prompt"
"EGEN-R-V-4\n"
"EGEN-S-W-5\n"
$menu_writes
"$number_prompt"
"${mismatch%$'\n'}\\n"
"${not_found%$'\n'}\\n"
$menu_writes
WANT
sed -n 's/^write(1, \(".*"\), [0-9]*) *= [0-9]*$/\1/p' trace >writes
same "writes" want writes
[ "$status" -eq 0 ] || fail "exit status $status"

check write_error_reported_at_close
# Some file systems report a failed write only when the file is closed: a run that would end
# with 0 closes standard output, and says so when that fails.
printf 'q\n' >in
launch -i in -o "$work/closed.out" strace -qq -o /dev/null -e trace=close -P "$work/closed.out" \
  -e inject=close:error=EIO "$bin" cat.csv
: >nothing
expect 1 nothing $'classquery: write error: Input/output error\n'
same "standard output, in the file" menu_only closed.out

# A read of standard input that fails: whatever part of a word came before it is never acted on.
read_error=$'classquery: read error: Input/output error\n'
while read -r name input want; do
  check "$name"
  printf '%b' "$input" >in
  launch -i in strace -qq -o /dev/null -e trace=read -P "$work/in" \
    -e inject=read:error=EIO:when=2 "$bin" cat.csv
  expect 1 "$want" "$read_error"
done <<'CASES'
read_fails_inside_dialogue         t\n      menu_and_prompt
read_fails_after_part_of_menu_word q        menu_only
read_fails_after_part_of_type_code t\tBIOB menu_and_prompt
CASES

check menu_written_before_standard_input_is_read
# Standard input is neither read nor polled before the menu is out: on a terminal the user must
# see it before typing.
printf 'q\n' >in
launch -i in strace -qq -o trace -e trace=read,poll,write -e signal=none -s 100 "$bin" cat.csv
sed -n -E 's/^(write\(1|read\(0|poll\(\[\{fd=0), ("[^"]*")?.*$/\1 \2/p' trace >calls
{ printf '%s\n' "$menu_writes" | sed 's/^/write(1 /'; printf '%s\n' 'read(0 "q\n"'; } >want
same "the first calls on standard input and output" want calls
[ "$status" -eq 0 ] || fail "exit status $status"
# The size of standard input's reads, for the checks that cut a word where a read ends.
read_size=$(sed -n 's/^read(0, .*, \([0-9]*\)) *= [0-9]*$/\1/p' trace | head -n 1)
[ -n "$read_size" ] || { fail "no read of standard input traced"; read_size=4096; }
echo "standard input is read $read_size bytes at a time"

# calls: the reads and polls of standard input in `trace`, one word each: the call and what it
# returned, its errno for a failure, "full" for a read of $read_size bytes, and "!" when strace
# injected it; e.g. "read:full read:EAGAIN! poll:1".
calls() {
  sed -E -e 's/^([a-z]+)\(.*\) += (-1 ([A-Z]+)|([0-9]+)).*\(INJECTED\)$/\1:\3\4!/' \
    -e 's/^([a-z]+)\(.*\) += (-1 ([A-Z]+)|([0-9]+)).*$/\1:\3\4/' trace |
    sed "s/^read:$read_size\$/read:full/" | paste -sd ' '
}

# A read of standard input that would block waits for input with poll, then reads on, and a read
# or a poll that a signal interrupted is made again: a word that they cut goes on with what
# follows it. The file holds FIRST at the end of the first read's worth (white space before
# FIRST), then REST (- for nothing); strace injects the faults INJECT... (each a -e inject=) into
# the reads and polls of it, which must return CALLS (calls, with commas for spaces): the first
# read fills the buffer, so FIRST ends where the word is cut.
printf '%s%s%s%s' "$menu" "$type_prompt" "$course_line" "$menu" >course_and_menu
printf '%s%s%s' "$menu" "$type_prompt" "$course_line" >course_only
while read -r name first rest want want_calls inject; do
  check "$name"
  [ "$rest" = - ] && rest=
  printf -v first '%b' "$first"
  printf '%*s%b' "$read_size" "$first" "$rest" >in
  injected=()
  for fault in $inject; do injected+=(-e inject="$fault"); done
  launch -i in strace -qq -o trace -e trace=read,poll -e signal=none -P "$work/in" \
    "${injected[@]}" "$bin" cat.csv
  expect 0 "$want"
  [ "$(calls)" = "${want_calls//,/ }" ] ||
    fail "the calls on standard input were $(calls), not ${want_calls//,/ }"
done <<'CASES'
read_would_block_before_the_first_word t\x20BIOB \nq\n       course_and_menu read:EAGAIN!,poll:1,read:full,read:3                   read:error=EAGAIN:when=1
read_would_block_inside_a_word         t\x20BI   OB\nq\n     course_and_menu read:full,read:EAGAIN!,poll:1,read:5                   read:error=EAGAIN:when=2
read_would_block_after_a_word          t\x20BIOB \nq\n       course_and_menu read:full,read:EAGAIN!,poll:1,read:3                   read:error=EAGAIN:when=2
read_would_block_between_words         t\x20     \x20BIOB\nq\n course_and_menu read:full,read:EAGAIN!,poll:1,read:8                   read:error=EAGAIN:when=2
read_would_block_after_the_last_word   t\x20BIOB -           course_only     read:full,read:EAGAIN!,poll:1,read:0                   read:error=EAGAIN:when=2
read_interrupted_inside_a_word         t\x20BI   OB\nq\n     course_and_menu read:full,read:EINTR!,read:5                           read:error=EINTR:when=2
read_interrupted_twice                 t\x20BI   OB\nq\n     course_and_menu read:full,read:EINTR!,read:EINTR!,read:5               read:error=EINTR:when=2..3
poll_interrupted_inside_a_word         t\x20BI   OB\nq\n     course_and_menu read:full,read:EAGAIN!,poll:EINTR!,poll:1,read:5       read:error=EAGAIN:when=2 poll:error=EINTR:when=1
CASES

check stdin_closed_and_dev_null_unopenable
# However closed standard input is, the catalogue must not take its place.
printf 't BIOB\nq\n' >words.csv
# (The single quotes are meant: the inner shell expands "$0" and "$@".)
# shellcheck disable=SC2016
launch strace -qq -o /dev/null -e trace=openat -e inject=openat:error=ENFILE -P /dev/null \
  bash -c 'exec "$0" "$@" <&-' "$bin" words.csv
expect 1 menu_only $'classquery: read error: Bad file descriptor\n'

# A catalogue of 6,000 lines, more than one read's worth: CSCI courses, then BIOB ones.
for i in $(seq 1000 6999); do printf 'CSCI %d,T,P\n' "$i"; done >long.csv
sed -i '3001,$s/^CSCI/BIOB/' long.csv
printf 't CSCI t BIOB q\n' >in
printf '%s%s%s%s%s' "$menu" "$type_prompt" "$menu" "$type_prompt" "$menu" >empty_catalogue
{ printf '%s%s' "$menu" "$type_prompt"
  sed -n '1,3000s/^CSCI \([0-9]*\),T,P$/CSCI-T-\1-P/p' long.csv
  printf '%s%s' "$menu" "$type_prompt"
  sed -n '3001,$s/^BIOB \([0-9]*\),T,P$/BIOB-\1-T-P/p' long.csv
  printf '%s' "$menu"; } >whole_catalogue

# A catalogue read that fails loads nothing, whatever kind of file it is; one that is only
# interrupted loads whole. Either way nothing is said.
while read -r name kind injected want; do
  check "$name"
  path=$work/long.csv
  if [ "$kind" = fifo ]; then
    path=$work/fifo
    rm -f "$path" && mkfifo "$path"
    cat long.csv >"$path" &
  fi
  launch -i in strace -qq -o /dev/null -e trace=read -P "$path" -e inject=read:"$injected" \
    "$bin" "$path"
  if [ "$kind" = fifo ]; then kill %% 2>/dev/null; wait; fi
  expect 0 "$want"
done <<'CASES'
file_read_fails_at_once         file error=EIO:when=1+   empty_catalogue
file_read_fails_from_second_on  file error=EIO:when=2+   empty_catalogue
fifo_read_fails_from_second_on  fifo error=EIO:when=2+   empty_catalogue
file_read_interrupted_once      file error=EINTR:when=1  whole_catalogue
fifo_read_interrupted_once      fifo error=EINTR:when=1  whole_catalogue
CASES

finish
