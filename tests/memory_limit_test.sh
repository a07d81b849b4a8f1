#!/usr/bin/env bash
# classquery under a limit on its address space: wherever memory runs out (loading, a menu
# cycle's copy, reading a word) it says so and ends with status 1, and never loads or answers
# from part of its input. The inputs come from pipes, so nothing large is written to disk.
# Usage: memory_limit_test.sh CLASSQUERY
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=e2e_lib.sh
source "$here/e2e_lib.sh"
if [ -n "${CLASSQUERY_SANITIZED-}" ]; then
  skip "AddressSanitizer reserves terabytes of address space, so no memory limit fits it"
fi
if [ ${#prefix[@]} -gt 0 ]; then skip "${prefix[0]} needs memory of its own under the limit"; fi

oom=$'classquery: out of memory\n'
limit_kib=204800
: >nothing
printf '%s' "$menu" >menu_only
printf '%s%s' "$menu" "$type_prompt" >menu_and_prompt

# 300,000,000 bytes of one character, with no line end.
huge() { head -c 300000000 /dev/zero | tr '\0' "$1"; }

check catalogue_line_too_long
launch -m "$limit_kib" -i nothing "$bin" <(cat cat.csv; printf 'CSCI 2,'; huge x)
expect 1 nothing "$oom"

check dev_zero_as_catalogue
launch -m "$limit_kib" -i nothing "$bin" /dev/zero
expect 1 nothing "$oom"

check catalogue_fits_once_but_not_twice
# 50,000 courses with titles of 2,000 bytes: 100 MB loaded, and as much again for the first
# menu cycle's copy of the catalogue. Measured: loading fits from about 115,000 KiB on, both
# from about 220,000 KiB.
title=$(head -c 2000 /dev/zero | tr '\0' x)
launch -m 160000 "$bin" <(yes "CSCI 1,$title,P" | head -n 50000) <<<q
expect 1 nothing "$oom"

check menu_word_too_long
launch -m "$limit_kib" "$bin" cat.csv < <(huge t)
expect 1 menu_only "$oom"

check dialogue_word_too_long
launch -m "$limit_kib" "$bin" cat.csv < <(printf 't '; huge B)
expect 1 menu_and_prompt "$oom"

finish
