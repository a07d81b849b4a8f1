#!/usr/bin/env bash
# The manual page quotes the program's own texts: each line of the menu, each prompt, the
# greeting, the mismatch and not-found messages, and each message on standard error that the
# page names, as this build of classquery writes them, stands in the page as it is rendered.
# The message that takes memory running out comes from e2e_lib.sh, whose text the scripts that
# make the program write it check.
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

# quoted WHAT TEXT: TEXT, white space runs made one space, stands in the page; an empty TEXT
# (the program did not write it) fails.
quoted() {
  local text
  text=$(printf '%s' "$2" | tr -s ' \n' '  ')
  if [ -z "$text" ]; then
    fail "the program did not write $1"
  elif ! grep -qF -- "$text" page.txt; then
    fail "the page does not quote $1: \"$text\""
  fi
}

check dialogue
printf 't x n x y' >in
launch -i in "$bin" missing.csv
# The lines of a run: the menu, the two prompts, the mismatch message and the line after it.
mapfile -t lines <out
if [ "${#lines[@]}" -le 10 ]; then
  fail "the run wrote ${#lines[@]} lines, too few for the dialogue"
  finish
fi
quoted "the menu's heading" "\"${lines[0]}\""
# A choice "n - print class given number" stands in the page as its letter, then its text.
for line in "${lines[@]:1:3}"; do
  quoted "the menu's choice" "${line/ - / }"
done
quoted "the type prompt" "\"${lines[4]%%Input*}\""
quoted "the number prompt" "\"${lines[9]%%Input*}\""
quoted "the mismatch message" "\"${lines[4]#*: }\""
quoted "the number's message" "\"${lines[10]}\""
launch -i in "$bin"
quoted "the greeting" "\"$(head -n 1 out)\""

check messages
quoted "the out-of-memory message" "${out_of_memory%$'\n'}"
launch "$bin" a b </dev/null
quoted "the argument error" "\"$(cat err)\""
launch -i in -o /dev/full "$bin" missing.csv
quoted "the write error" "$(sed -n 's/^\(classquery: write error:\).*/\1/p' err)"
launch "$bin" missing.csv <&-
quoted "the read error" "$(sed -n 's/^\(classquery: read error:\).*/\1/p' err)"
# Enough output that the pipe is closed, or the file's limit reached, before the run ends.
yes 't BIOB' 2>/dev/null | head -n 10000 >listings
launch -i listings -b 9 -s PIPE "$bin" cat.csv
quoted "the write error of a closed pipe" "$(cat err)"
launch -i listings -o big.out -f 2 -s XFSZ "$bin" cat.csv
quoted "the write error of a file over its size limit" "$(cat err)"

finish
