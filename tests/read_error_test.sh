#!/usr/bin/env bash
# A standard input that cannot be read, and catalogues that are not plain files. A failed read
# of standard input stops the program with status 1; the catalogue is never read in its place.
# Usage: read_error_test.sh CLASSQUERY
set -u
bin=$1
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

check=proc_file_as_catalogue
# A /proc file reports a size of 0 and has content: here the program's own environment, which
# holds catalogue lines.
printf 't BIOB t CSCI q\n' >in
launch env -i LINES=$'\nBIOB 1,T,P\nCSCI 2,U,Q\n' "$bin" /proc/self/environ <in
printf '%s%sBIOB-1-T-P\n%s%sCSCI-U-2-Q\n%s' "$menu" "$type_prompt" "$menu" "$type_prompt" \
  "$menu" >want
expect 0 want

finish
