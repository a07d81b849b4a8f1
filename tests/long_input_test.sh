#!/usr/bin/env bash
# Input longer than the longest string there can be: on a 32-bit target std::string holds at
# most 1 GiB, where getline and operator>> stop as if the line or the word ended there. A
# catalogue line or a menu word that long must end the run as running out of memory does, and
# never load a shorter line or answer two words. 1.1 GB of zero bytes come through a FIFO.
# Usage: long_input_test.sh CLASSQUERY   (CLASSQUERY_POINTER_BYTES: the build's pointer size)
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=e2e_lib.sh
source "$here/e2e_lib.sh"
if [ "${CLASSQUERY_POINTER_BYTES-}" != 4 ]; then
  skip "a string holds 2^62 bytes or more with ${CLASSQUERY_POINTER_BYTES-?}-byte pointers: no input reaches it"
fi

long=1100000000
: >empty
mkfifo fifo

check catalogue_line_longer_than_a_string
{ printf 'CSCI 100,Before,P\nCSCI 200,'; head -c "$long" /dev/zero; printf ',P\nCSCI 300,After,Q\n'; } \
  >fifo 2>/dev/null &
printf 't CSCI q\n' >in
launch -i in "$bin" fifo
wait
expect 1 empty "$out_of_memory"

check menu_word_longer_than_a_string
{ printf 't '; head -c "$long" /dev/zero; printf ' q\n'; } >fifo 2>/dev/null &
launch -i fifo "$bin" cat.csv
wait
printf '%s%s' "$menu" "$type_prompt" >want
expect 1 want "$out_of_memory"

finish
