#!/usr/bin/env bash
# classquery under a limit on its address space: wherever memory runs out (loading, a menu
# cycle's copy, reading a word) it says so and ends with status 1, and never loads or answers
# from part of its input; a standard error that fails ends no such run by a signal. The inputs
# come from pipes, so nothing large is written to disk.
# Usage: memory_limit_test.sh CLASSQUERY
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=e2e_lib.sh
source "$here/e2e_lib.sh"
if [ -n "${CLASSQUERY_SANITIZED-}" ]; then
  skip "AddressSanitizer reserves terabytes of address space, so no memory limit fits it"
fi
if [ ${#prefix[@]} -gt 0 ]; then skip "${prefix[0]} needs memory of its own under the limit"; fi

limit_kib=204800
: >nothing
printf '%s' "$menu" >menu_only
printf '%s%s' "$menu" "$type_prompt" >menu_and_prompt

# 300,000,000 bytes of one character, with no line end.
huge() { head -c 300000000 /dev/zero | tr '\0' "$1"; }

check catalogue_line_too_long
launch -m "$limit_kib" -i nothing "$bin" <(cat cat.csv; printf 'CSCI 2,'; huge x)
expect 1 nothing "$out_of_memory"

check dev_zero_as_catalogue
launch -m "$limit_kib" -i nothing "$bin" /dev/zero
expect 1 nothing "$out_of_memory"

# The line that says so ends no run by a signal when standard error fails: a pipe whose reader
# has gone (SIGPIPE) or a file over the size limit (SIGXFSZ).
check out_of_memory_line_with_stderr_a_pipe_whose_reader_has_gone
(ulimit -v "$limit_kib" || exit 125; input=nothing with_stderr_gone out /dev/zero; exit "$status")
status=$?
expect 1 nothing

check out_of_memory_line_with_stderr_a_file_over_the_size_limit
launch -i nothing -m "$limit_kib" -f 0 "$bin" /dev/zero
expect 1 nothing

check catalogue_fits_once_but_not_twice
# 50,000 courses with titles of 2,000 bytes: 100 MB loaded, and as much again for the first menu
# cycle's copy of the catalogue. The limit is measured here: the program's peak address space
# at its first menu, when the loaded catalogue and that copy are both held, less half the
# copy's titles. Loading, which needs the peak less the whole copy, fits under it; the copy
# does not.
title=$(head -c 2000 /dev/zero | tr '\0' x)
courses() { yes "CSCI 1,$title,P" | head -n 50000; }
rm -f words && mkfifo words
"$bin" <(courses) <words >first_menu &
exec 9>words
peak_kib=
if wait_for_text first_menu 'q - quit' $!; then
  peak_kib=$(sed -n 's/^VmPeak:[[:space:]]*\([0-9]*\) kB$/\1/p' "/proc/$!/status")
  [ -n "$peak_kib" ] || fail "no peak address space read at the first menu"
fi
exec 9>&-
wait $!
if [ -n "$peak_kib" ]; then
  limit=$((peak_kib - 50000 * 2000 / 1024 / 2))
  echo "$current_check: peak $peak_kib KiB at the first menu; limit $limit KiB"
  # strace shows whether loading met the end of the catalogue before memory ran out.
  if require_strace check; then
    rm -f courses.fifo && mkfifo courses.fifo
    courses >courses.fifo &
    launch -m "$limit" strace -qq -o trace -e trace=read -e signal=none -P "$work/courses.fifo" \
      "$bin" courses.fifo <<<q
    wait
    expect 1 nothing "$out_of_memory"
    grep -q '^read([0-9]*, "", [0-9]*) *= 0$' trace ||
      fail "memory ran out before the catalogue was read to its end: $(tail -n 1 trace)"
  fi
fi

check menu_word_too_long
launch -m "$limit_kib" "$bin" cat.csv < <(huge t)
expect 1 menu_only "$out_of_memory"

check dialogue_word_too_long
launch -m "$limit_kib" "$bin" cat.csv < <(printf 't '; huge B)
expect 1 menu_and_prompt "$out_of_memory"

check every_limit_from_start_up_on
# Just above what the loader needs, libstdc++ has no room for its emergency pool, from which it
# throws std::bad_alloc when the heap has no room for the exception either. Limits in steps of
# 8 KiB, from the lowest at which the program starts (the loader, or timeout's, fails with 127
# below it) to 512 KiB past the first normal run: each run is either normal, or says out of
# memory and ends with 1, never by a signal.
printf 't BIOB\nq\n' >in
printf '%s%s%s%s' "$menu" "$type_prompt" "$course_line" "$menu" >normal
kib=1024
while [ "$kib" -le 262144 ] && { launch -m "$kib" -i in "$bin" cat.csv; [ "$status" -eq 127 ]; }; do
  kib=$((kib + 256))
done
[ "$kib" -le 262144 ] || fail "the program never started, up to 262144 KiB"
kib=$((kib - 256))
started=
normal_from=
while [ "$kib" -le 262144 ] && { [ -z "$normal_from" ] || [ "$kib" -le $((normal_from + 512)) ]; }; do
  launch -m "$kib" -i in "$bin" cat.csv
  if [ -z "$started" ] && [ "$status" -ne 127 ]; then started=$kib; fi
  if [ -n "$started" ]; then
    if [ "$status" -eq 0 ] && cmp -s normal out && [ ! -s err ]; then
      normal_from=${normal_from:-$kib}
    elif [ "$status" -eq 0 ] && [ ! -s err ]; then
      # A whole run, other than the normal one: so it would be under every larger limit.
      same "under $kib KiB, the standard output of a whole run" normal out
      break
    elif [ "$status" -ne 1 ] || [ "$(cat err)" != "${out_of_memory%$'\n'}" ]; then
      fail "under $kib KiB: status $status, standard error: $(head -c 200 err)"
    fi
  fi
  kib=$((kib + 8))
done
[ -n "$normal_from" ] || fail "no normal run up to $kib KiB"
echo "$current_check: starts at $started KiB, runs normally from $normal_from KiB"

finish
