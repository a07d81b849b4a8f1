#!/usr/bin/env bash
# Watches and alters classquery's system calls with strace: which catalogue it opens with no
# argument, one write for every line and prompt, memory kept between menu cycles, reads of
# standard input that fail, and reads of the catalogue that fail, are interrupted, or meet a file
# that grows or is emptied while it is read.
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
launch -i in strace -qq -o trace -e trace=openat -P /public/zarv/classes.csv \
  -e inject=openat:retval=3 "$bin" 3<five.csv
printf '%s%s%sCSCI-T-1-P\nCSCI-U-3-Q\n%s' "$greeting" "$menu" "$type_prompt" "$menu" >want
expect 0 want
printf '%s\n' \
  'openat(AT_FDCWD, "/public/zarv/classes.csv", O_RDONLY|O_CLOEXEC) = 3 (INJECTED)' >want
same "trace of openat" want trace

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

check memory_kept_between_menu_cycles
# 5,000 courses: a department list of 640 KB, above glibc's threshold for mapping a block of its
# own. Once the first cycle's copy has been made and the menu written, the cycles that follow
# reuse its memory: they neither map, unmap nor move the end of the heap.
if [ -n "${CLASSQUERY_SANITIZED-}" ]; then
  echo "skipped $current_check: AddressSanitizer has an allocator of its own"
elif ! getconf GNU_LIBC_VERSION >/dev/null 2>&1; then
  echo "skipped $current_check: the heap setting is glibc's"
else
  for i in $(seq 5000); do printf 'BIOB %d,Title number %d,Professor %d\n' "$i" "$i" "$i"; done \
    >heap.csv
  launch -i <(printf 'x x x x x q\n') strace -qq -o trace -e trace=brk,mmap,munmap,write \
    -e signal=none "$bin" heap.csv
  sed -n "/^write(1, \"${menu%%$'\n'*}/,\$p" trace | grep -v '^write(' >calls
  : >none
  same "memory calls after the first menu" none calls
fi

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
# interrupted loads whole.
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

# changed_while_read FILE N WHEN CHANGE...: runs the program on a fresh copy of FILE.orig with
# input `in`, its Nth read of FILE held up by strace (WHEN is delay_enter, before the read, or
# delay_exit, after it), and runs CHANGE... once the hold-up has begun; sets $status. The change
# counts only if it was made before the hold-up could end, by the clock: a hold-up of two
# seconds comes first, then one of ten for a slow machine. Returns 1 when the change came too
# late both times.
changed_while_read() {
  local file=$1 n=$2 when=$3 delay held_at changed_at
  shift 3
  for delay in 2000000 10000000; do
    cp "$file.orig" "$file"
    : >trace
    launch -i in strace -qq -ttt -o trace -e trace=read -P "$work/$file" \
      -e inject=read:"$when=$delay:when=$n" "$bin" "$file" &
    # strace writes a read's line, or its start, before it holds the call up.
    for _ in $(seq 200); do [ "$(grep -c 'read(' trace)" -ge "$n" ] && break; sleep 0.05; done
    "$@"
    changed_at=$(date +%s.%N)
    wait $!
    status=$?
    held_at=$(grep 'read(' trace | sed -n "${n}s/ .*//p")
    awk -v changed="$changed_at" -v held="${held_at:-0}" -v delay="$delay" \
      'BEGIN { exit !(changed < held + delay / 1e6) }' && return 0
  done
  return 1
}

check line_appended_while_reading
# The catalogue's second read meets the end of the file and is held up, and a line is appended
# meanwhile: what was read up to that end loads.
cp cat.csv grow.csv.orig
printf 't BIOB q\n' >in
append_line() { printf 'BIOB 2,Appended,Q\n' >>grow.csv; }
if changed_while_read grow.csv 2 delay_exit append_line; then
  printf '%s%s%s%s' "$menu" "$type_prompt" "$course_line" "$menu" >want
  expect 0 want
else
  echo "skipped $current_check: the line was appended after the hold-up, even one of ten seconds"
fi

check catalogue_emptied_while_reading
# An administrator rewrites the catalogue in place while its fifth read is held up: the file is
# emptied, so the read meets the end of a file shorter than what was read, and nothing loads.
awk 'BEGIN { for (i = 1; i <= 200000; i++) printf "CSCI %d,Programming %d,Professor %d\n", i, i, i }' \
  >emptied.csv.orig
printf 't CSCI q\n' >in
empty_catalogue_file() { : >emptied.csv; }
if changed_while_read emptied.csv 5 delay_enter empty_catalogue_file; then
  printf '%s%s%s' "$menu" "$type_prompt" "$menu" >want
  expect 0 want
else
  echo "skipped $current_check: the file was emptied after the hold-up, even one of ten seconds"
fi

finish
