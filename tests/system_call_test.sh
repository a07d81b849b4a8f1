#!/usr/bin/env bash
# Watches and alters classquery's system calls with strace: which catalogue it opens with no
# argument, one write for every line and prompt, and a read of standard input that fails inside
# a dialogue. Without strace (or where tracing is not permitted) the test is skipped, except in
# CI, where that is a failure. Usage: system_call_test.sh CLASSQUERY
set -u
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e_lib.sh"

cannot_run() {
  if [ "${CI-}" = true ]; then
    echo "FAIL: $1"
    exit 1
  fi
  echo "skipped: $1"
  exit 77
}
command -v strace >/dev/null || cannot_run "strace is not installed"
strace -qq -o /dev/null true 2>/dev/null || cannot_run "strace cannot trace here (ptrace refused)"

printf 'CSCI 1,T,P\nBIOB 2,T,P\nCSCI 3,U,Q\nEGEN 4,V,R\nEGEN 5,W,S\n' >cat.csv

check=default_path_opened_and_read
# The default catalogue's open returns descriptor 3, open on cat.csv, so nothing needs to be
# made at the default path.
printf 't CSCI q\n' >in
launch strace -qq -o trace -e trace=openat -P /public/zarv/classes.csv \
  -e inject=openat:retval=3 "$bin" 3<cat.csv <in
printf 'Okay, I suppose you don'\''t need a command line arg\n%s%sCSCI-T-1-P\nCSCI-U-3-Q\n%s' \
  "$menu" "$type_prompt" "$menu" >want
expect 0 want
printf '%s\n' 'openat(AT_FDCWD, "/public/zarv/classes.csv", O_RDONLY) = 3 (INJECTED)' >want
cmp -s trace want || fail "opened: $(head -c 300 trace)"

check=one_write_for_every_line
printf 't CSCI n BIOB 2 t EGEN n x 1 q\n' >in
launch strace -qq -o trace -e trace=write -e signal=none -s 100 "$bin" cat.csv <in
menu_writes='"Choices:\n"
"n - print class given number\n"
"t - print all classes for a given type\n"
"q - quit\n"'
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
"Input doesn't match BIOB, CSCI, or EGEN (Make sure it's upper case)\n"
"Or, the number is not in the database\n"
$menu_writes
WANT
sed -n 's/^write(1, \(".*"\), [0-9]*) *= [0-9]*$/\1/p' trace >writes
cmp -s writes want || fail "writes differ: $(diff want writes | head -20)"
[ "$status" -eq 0 ] || fail "exit status $status"

check=read_fails_inside_dialogue
# The first read of standard input takes "t"; the second, for the type code, fails.
printf 't\n' >in
launch strace -qq -o /dev/null -e trace=read -P "$work/in" -e inject=read:error=EIO:when=2 \
  "$bin" cat.csv <in
printf '%s%s' "$menu" "$type_prompt" >want
expect 1 want $'classquery: read error: Input/output error\n'

finish
