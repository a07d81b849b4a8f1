#!/usr/bin/env bash
# A standard input or a catalogue that fails to be read. A failed read of standard input stops
# the program with status 1; a catalogue that cannot be read to its end loads as an empty one.
# Usage: read_error_test.sh CLASSQUERY FAILING-READ-LIBRARY
set -u
bin=$1
failing_read=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e_lib.sh"

printf 'BIOB 1,T,P\n' >cat.csv
printf '%s' "$menu" >menu_only
printf 'Okay, I suppose you don'\''t need a command line arg\n%s' "$menu" >greeting_and_menu

check=stdin_is_a_directory
launch "$bin" cat.csv <.
expect 1 menu_only $'classquery: read error: Is a directory\n'

check=stdin_closed
launch "$bin" cat.csv <&-
expect 1 menu_only $'classquery: read error: Bad file descriptor\n'

check=stdin_closed_with_catalogue_of_menu_words
# The catalogue, opened while standard input is closed, must not be read as standard input.
printf 't BIOB\nq\n' >words.csv
launch "$bin" words.csv <&-
expect 1 menu_only $'classquery: read error: Bad file descriptor\n'

check=stdin_closed_no_argument
launch "$bin" <&-
expect 1 greeting_and_menu $'classquery: read error: Bad file descriptor\n'

# A catalogue of 40 lines of 12 bytes, BIOB courses after the first 200 bytes.
for i in $(seq 10 49); do printf 'CSCI %d,T,P\n' "$i"; done >long.csv
sed -i '30,$s/^CSCI/BIOB/' long.csv
printf 't CSCI t BIOB q\n' >in

check=catalogue_read_fails_part_way
launch env FAILING_READ_AFTER=200 LD_PRELOAD="$failing_read" "$bin" long.csv <in
printf '%s%s%s%s%s' "$menu" "$type_prompt" "$menu" "$type_prompt" "$menu" >want
expect 0 want

check=catalogue_read_fails_at_once
launch env FAILING_READ_AFTER=0 LD_PRELOAD="$failing_read" "$bin" long.csv <in
expect 0 want

check=catalogue_read_to_its_end_under_the_library
# The same catalogue with reads allowed past its size loads whole, so the library fails only
# what it is told to.
launch env FAILING_READ_AFTER=1000 LD_PRELOAD="$failing_read" "$bin" long.csv <in
{ printf '%s%s' "$menu" "$type_prompt"
  for i in $(seq 10 38); do printf 'CSCI-T-%d-P\n' "$i"; done
  printf '%s%s' "$menu" "$type_prompt"
  for i in $(seq 39 49); do printf 'BIOB-%d-T-P\n' "$i"; done
  printf '%s' "$menu"; } >want
expect 0 want

finish
