#!/usr/bin/env bash
# The manual page quotes the program's own texts: each line and prompt of the dialogue and each
# message, as this build of classquery writes them, stands in the page as it is rendered.
# Usage: manual_page_test.sh CLASSQUERY [MANUAL-PAGE]   (default: classquery.1 beside CLASSQUERY)
set -u
here=$(cd "$(dirname "$0")" && pwd)
page=$(realpath -- "${2-$(dirname "$1")/classquery.1}")
# shellcheck source-path=SCRIPTDIR source=e2e_lib.sh
source "$here/e2e_lib.sh"
command -v groff >/dev/null ||
  skip "groff (Debian package groff) is not installed to render the manual page"

# The page on lines long enough that no text is broken, white space runs made one space.
LC_ALL=C groff -man -Tascii -rLL=2000n -P-cbou "$page" | tr -s ' \n' '  ' >page.txt

# quoted WHAT TEXT: TEXT, white space runs made one space, stands in the page.
quoted() {
  local text
  text=$(printf '%s' "$2" | tr -s ' \n' '  ')
  grep -qF -- "$text" page.txt || fail "the page does not quote $1: \"$text\""
}

check dialogue_and_messages
printf 't x n x y' >in
launch -i in "$bin" missing.csv
# The lines of a run: the menu, the two prompts, the mismatch message and the line after it.
mapfile -t lines <out
quoted "the menu's first choice" "${lines[1]#n - }"
quoted "the menu's second choice" "${lines[2]#t - }"
quoted "the type prompt" "${lines[4]%%Input*}"
quoted "the number prompt" "${lines[9]%%Input*}"
quoted "the mismatch message" "${lines[4]#*: }"
quoted "the number's message" "${lines[10]}"
quoted "the catalogue's reason" "$(sed 's/^classquery: missing.csv: //' err)"
launch -i in "$bin"
quoted "the greeting" "$(head -n 1 out)"
launch "$bin" a b </dev/null
quoted "the argument error" "$(cat err)"
launch -i in -o /dev/full "$bin" missing.csv
quoted "the write error" "$(sed -n 's/^\(classquery: write error:\).*/\1/p' err)"
launch "$bin" missing.csv <&-
quoted "the read error" "$(sed -n 's/^\(classquery: read error:\).*/\1/p' err)"

finish
