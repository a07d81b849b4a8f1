#!/usr/bin/env bash
# Feeds classquery input nobody controls: binary and huge catalogues, huge and odd words at the
# menu, and a standard output that cannot be written. Usage: hostile_test.sh CLASSQUERY
set -u
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e_lib.sh"

# run CATALOGUE: runs the program on CATALOGUE with standard input from file `in`, into `out`,
# `err` and $status.
run() { launch "$bin" "$1" <in; }

# expect_write_error REASON: the last run ended with status 1 and named REASON on standard error.
expect_write_error() {
  [ "$status" -eq 1 ] || fail "exit status $status, expected 1"
  printf 'classquery: write error: %s\n' "$1" >want
  cmp -s err want || fail "standard error: $(head -c 200 err)"
}

check=binary_catalogue
# The program's own executable holds no line that starts with a known type code and a space.
printf 't CSCI\nt EGEN\nt BIOB\nn CSCI 1\nq\n' >in
run "$bin"
printf '%s%s%s%s%s%s%s%s%s' "$menu" "$type_prompt" "$menu" "$type_prompt" "$menu" "$type_prompt" \
  "$menu" "$number_prompt" "$menu" >want
expect 0 want

check=nul_bytes_in_fields
printf 'CSCI 1\0002,Ti\0tle,Pr\0of\nEGEN \0,\0,\0\n' >cat.csv
printf 't CSCI n CSCI 1\0002 t EGEN q\n' >in
run cat.csv
{ printf '%s%sCSCI-Ti\0tle-1\0002-Pr\0of\n' "$menu" "$type_prompt"
  printf '%s%sCSCI-Ti\0tle-1\0002-Pr\0of\n' "$menu" "$number_prompt"
  printf '%s%sEGEN-\0-\0-\0\n%s' "$menu" "$type_prompt" "$menu"; } >want
expect 0 want

check=line_of_16_mib
{ printf 'CSCI 1,'; head -c 16777216 /dev/zero | tr '\0' x; printf ',Prof\nBIOB 2,T,P'; } >cat.csv
printf 't CSCI t BIOB q\n' >in
run cat.csv
{ printf '%s%sCSCI-' "$menu" "$type_prompt"; head -c 16777216 /dev/zero | tr '\0' x
  printf -- '-1-Prof\n%s%sBIOB-2-T-P\n%s' "$menu" "$type_prompt" "$menu"; } >want
expect 0 want

check=million_empty_lines
{ head -c 1000000 /dev/zero | tr '\0' '\n'; printf 'BIOB 1,T,P\n'; } >cat.csv
printf 't BIOB t CSCI q\n' >in
run cat.csv
printf '%s%sBIOB-1-T-P\n%s%s%s' "$menu" "$type_prompt" "$menu" "$type_prompt" "$menu" >want
expect 0 want

check=directory_as_catalogue
printf 't CSCI q\n' >in
run .
printf '%s%s%s' "$menu" "$type_prompt" "$menu" >want
expect 0 want

check=word_of_8_mib
printf 'BIOB 1,T,P\n' >cat.csv
{ head -c 8388608 /dev/zero | tr '\0' t; printf '\nt '; head -c 8388608 /dev/zero | tr '\0' B
  printf '\nq\n'; } >in
run cat.csv
printf '%s%s%s%s%s' "$menu" "$menu" "$type_prompt" "$mismatch" "$menu" >want
expect 0 want

check=nul_bytes_and_white_space_in_input
printf 'BIOB 1,T,P\n' >cat.csv
printf '\0 t\0\nq\0 \t\v\f\r t\r\n\v\fBIOB\f\0q\t\tq' >in
run cat.csv
printf '%s%s%s%s%sBIOB-1-T-P\n%s%s' "$menu" "$menu" "$menu" "$menu" "$type_prompt" "$menu" \
  "$menu" >want
expect 0 want

check=output_on_full_disk
printf 'BIOB 1,T,P\n' >cat.csv
yes 't BIOB' | timeout 60 "$bin" cat.csv >/dev/full 2>err
status=$?
expect_write_error "No space left on device"

check=output_closed
timeout 60 "$bin" cat.csv <in >&- 2>err
status=$?
expect_write_error "Bad file descriptor"

check=pipe_closed_by_reader
# With the default disposition of SIGPIPE, whatever the calling shell ignores.
yes 't BIOB' 2>/dev/null | env --default-signal=PIPE timeout 60 "$bin" cat.csv 2>err | head -n 1 >out
status=${PIPESTATUS[1]}
[ "$status" -eq 141 ] || fail "exit status $status, expected 141 (SIGPIPE)"
[ -s err ] && fail "standard error: $(head -c 200 err)"
[ "$(cat out)" = "Choices:" ] || fail "first line: $(head -c 200 out)"

check=pipe_closed_with_sigpipe_ignored
(trap '' PIPE; yes 't BIOB' 2>/dev/null | timeout 60 "$bin" cat.csv 2>err | head -n 1 >out
  echo "${PIPESTATUS[1]}" >code)
status=$(cat code)
expect_write_error "Broken pipe"

finish
