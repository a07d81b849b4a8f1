#!/usr/bin/env bash
# Watches classquery's memory calls with strace: once the first menu cycle's copy of the
# catalogue has been made, the cycles that follow reuse its memory. Usage:
# memory_reuse_test.sh CLASSQUERY
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=e2e_lib.sh
source "$here/e2e_lib.sh"
require_strace
if [ ${#prefix[@]} -gt 0 ]; then skip "${prefix[0]} cannot run under strace"; fi
if [ -n "${CLASSQUERY_SANITIZED-}" ]; then skip "AddressSanitizer has an allocator of its own"; fi
getconf GNU_LIBC_VERSION >/dev/null 2>&1 || skip "the heap setting is glibc's"

check memory_kept_between_menu_cycles
# 5,000 courses: a department list of 640 KB, above glibc's threshold for mapping a block of its
# own. Once the first cycle's copy has been made and the menu written, the cycles that follow
# reuse its memory: they neither map, unmap nor move the end of the heap.
for i in $(seq 5000); do printf 'BIOB %d,Title number %d,Professor %d\n' "$i" "$i" "$i"; done \
  >heap.csv
launch -i <(printf 'x x x x x q\n') strace -qq -o trace -e trace=brk,mmap,munmap,write \
  -e signal=none "$bin" heap.csv
sed -n "/^write(1, \"${menu%%$'\n'*}/,\$p" trace | grep -v '^write(' >calls
: >none
same "memory calls after the first menu" none calls
[ "$status" -eq 0 ] || fail "exit status $status"

finish
