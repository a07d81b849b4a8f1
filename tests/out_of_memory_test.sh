#!/usr/bin/env bash
# Fails classquery's Nth allocation, once and from then on, for every N of a session: a catalogue
# of long fields, each a block of malloc's, listed and looked up over several menu cycles. Each
# run writes the normal output, or a prefix of it, and then exactly "classquery: out of memory"
# with status 1. Usage: out_of_memory_test.sh CLASSQUERY [FAILING_MALLOC_LIBRARY]   (default:
# tests/libfailing_malloc.so in the build directory that holds CLASSQUERY)
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=e2e_lib.sh
source "$here/e2e_lib.sh"
# The loader splits LD_PRELOAD at white space: the shim is preloaded from a copy in the work
# directory, whatever the build directory's path holds.
shim=$work/failing_malloc.so
if [ -n "${CLASSQUERY_SANITIZED-}" ]; then
  skip "AddressSanitizer has an allocator of its own, which the failing malloc cannot replace"
fi
if [ ${#prefix[@]} -gt 0 ]; then skip "${prefix[0]} has an allocator of its own"; fi
if ! getconf GNU_LIBC_VERSION >/dev/null 2>&1; then
  skip "the failing malloc is built on glibc's allocator"
fi
case $shim in *[[:space:]]*) skip "the work directory's path holds white space: $shim" ;; esac
cp -- "${2-$(dirname "$bin")/tests/libfailing_malloc.so}" "$shim"

long() { head -c "$1" /dev/zero | tr '\0' "$2"; }
{
  printf 'CSCI 1,%s,%s\n' "$(long 1500 a)" "$(long 2000 b)"
  printf 'EGEN 2,%s,%s\n' "$(long 1100 c)" "$(long 3000 d)"
  printf 'BIOB 3,%s,%s\n' "$(long 2500 e)" "$(long 1200 f)"
  printf 'CSCI 4,%s,%s\n' "$(long 1300 g)" "$(long 1700 h)"
  printf 'MATH 5,%s,%s\n' "$(long 1800 i)" "$(long 1900 j)"
} >long.csv
printf 't CSCI n EGEN 2 t BIOB n CSCI 4 x t EGEN q\n' >in

check normal_run_counted
launch -i in env LD_PRELOAD="$shim" FAILING_MALLOC_COUNT="$work/count" "$bin" long.csv
cp out normal
[ "$status" -eq 0 ] && [ ! -s err ] || fail "status $status, standard error: $(head -c 200 err)"
grep -q 'BIOB-3-' normal || fail "the session lists nothing"
calls=$(cat count 2>/dev/null) || calls=0
[ "$calls" -gt 20 ] || fail "only $calls allocations counted: the library is not preloaded"
echo "$current_check: $calls allocations"

first_line_end=$(printf -- '-1-%s' "$(long 2000 b)")
for mode in once from; do
  check "each_allocation_failing_$mode"
  reached_last_cycle=
  reached_listing=
  for n in $(seq "$calls"); do
    from=()
    [ "$mode" = from ] && from=(FAILING_MALLOC_FROM=1)
    launch -i in env LD_PRELOAD="$shim" FAILING_MALLOC_AT="$n" "${from[@]}" "$bin" long.csv
    if [ "$status" -eq 0 ] && cmp -s normal out && [ ! -s err ]; then continue; fi
    if [ "$status" -ne 1 ] || [ "$(cat err)" != "${out_of_memory%$'\n'}" ] ||
      ! cmp -s -n "$(wc -c <out)" normal out; then
      fail "allocation $n: status $status, $(wc -c <out) bytes out, standard error: $(head -c 200 err)"
    fi
    # Out of memory after the third listing's prompt: the failure reached the last menu cycle.
    [ "$(grep -oF "$type_prompt" out | wc -l)" -ge 3 ] && reached_last_cycle=1
    # Out of memory between the two lines of the first listing.
    [ "$(tail -c 2004 out)" = "$first_line_end" ] && reached_listing=1
  done
  [ -n "$reached_last_cycle" ] || fail "no failure reached the last menu cycle"
  [ -n "$reached_listing" ] || fail "no failure came in the middle of a listing"
done

finish
