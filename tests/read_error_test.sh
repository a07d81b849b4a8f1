#!/usr/bin/env bash
# A standard input that cannot be read, and a catalogue that is no plain file. A failed read of
# standard input stops the program with status 1, and the catalogue is never read in its place.
# Usage: read_error_test.sh CLASSQUERY
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=e2e_lib.sh
source "$here/e2e_lib.sh"

printf '%s' "$menu" >menu_only
printf '%s%s' "$greeting" "$menu" >greeting_and_menu
bad_descriptor=$'classquery: read error: Bad file descriptor\n'

check stdin_is_a_directory
launch "$bin" cat.csv <.
expect 1 menu_only $'classquery: read error: Is a directory\n'

check stdin_closed
launch "$bin" cat.csv <&-
expect 1 menu_only "$bad_descriptor"

check stdin_closed_with_catalogue_of_menu_words
# The catalogue, opened while standard input is closed, must not be read as standard input.
printf 't BIOB\nq\n' >words.csv
launch "$bin" words.csv <&-
expect 1 menu_only "$bad_descriptor"

check stdin_closed_no_argument
launch "$bin" <&-
expect 1 greeting_and_menu "$bad_descriptor"

check proc_file_as_catalogue
# A /proc file reports a size of 0 and has content: here the program's own environment, which
# holds catalogue lines.
printf 't BIOB t CSCI q\n' >in
launch -i in env -i LINES=$'\n'"$(cat cat.csv)"$'\nCSCI 2,U,Q\n' "$bin" /proc/self/environ
printf '%s%s%s%s%sCSCI-U-2-Q\n%s' "$menu" "$type_prompt" "$course_line" "$menu" "$type_prompt" \
  "$menu" >want
expect 0 want

finish
