#!/usr/bin/env bash
# Runs the session that the README shows on the sample catalogue and compares what the program
# writes with the README's transcript. In the transcript, what the user typed stands where a
# terminal echoes it: the line after the menu, and the rest of a prompt's line while the choice
# still waits for words. Usage: readme_test.sh CLASSQUERY [README]   (default: the README beside
# the tests folder)
set -u
here=$(cd "$(dirname "$0")" && pwd)
readme=$(realpath -- "${2-$here/../README.md}")
# shellcheck source-path=SCRIPTDIR source=e2e_lib.sh
source "$here/e2e_lib.sh"

check readme_session
# The first code block after "## A session", without its command line.
awk '/^## A session/ { on = 1 } on && /^```/ { if (inside) exit; inside = 1; next }
     inside' "$readme" >transcript
command_line=$(head -n 1 transcript)
[ "$command_line" = '$ ./build/classquery examples/classes.csv' ] ||
  fail "the session starts with: $command_line"

# Splits the transcript into the typed input and the expected output.
tail -n +2 transcript | awk -v typed=in -v shown=want \
  -v type_prompt="$type_prompt" -v number_prompt="$number_prompt" '
  function take(text,   n) {
    printf "%s\n", text >typed
    n = split(text, words, /[ \t]+/)
    if (words[1] == "") n--
    waiting -= n
  }
  after_menu {
    after_menu = 0
    waiting = 1
    take($0)
    split($0, words, /[ \t]+/)
    waiting += words[1] == "n" ? 2 : words[1] == "t" ? 1 : 0
    next
  }
  {
    for (i = 1; i <= 2; i++) {
      prompt = i == 1 ? type_prompt : number_prompt
      if (substr($0, 1, length(prompt)) == prompt) {
        printf "%s", prompt >shown
        rest = substr($0, length(prompt) + 1)
        if (waiting > 0) take(rest); else printf "%s\n", rest >shown
        next
      }
    }
    printf "%s\n", $0 >shown
    if ($0 == "q - quit") after_menu = 1
  }'
launch -d "$(dirname "$readme")" -i in "$bin" examples/classes.csv
expect 0 want

finish
