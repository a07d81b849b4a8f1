#!/usr/bin/env bash
# Runs classquery as one end-to-end case describes and compares, byte for byte, what it wrote.
# A case is a directory, in which the program runs:
#   args    the arguments, one a line (absent: no argument)
#   stdin   standard input (absent: empty)
#   stdout  expected standard output
#   stderr  expected standard error (absent: empty)
#   status  expected exit status
# A run that takes over a minute is stopped, and one that writes more than 1 MiB is cut off by
# SIGPIPE, so a program that loops cannot hang the suite or fill the disk.
set -u
bin=$1
dir=$2
got=$(mktemp -d)
trap 'rm -rf "$got"' EXIT

args=()
[ -f "$dir/args" ] && mapfile -t args <"$dir/args"
input=/dev/null
[ -f "$dir/stdin" ] && input=$dir/stdin

(cd "$dir" && exec timeout 60 "$bin" "${args[@]}") <"$input" 2>"$got/stderr" |
  head -c 1048576 >"$got/stdout"
echo "${PIPESTATUS[0]}" >"$got/status"

failed=0
for stream in stdout stderr status; do
  want=$dir/$stream
  [ -f "$want" ] || want=/dev/null
  if ! cmp -s "$want" "$got/$stream"; then
    echo "$stream differs (- expected, + got):"
    diff -u <(cat -A "$want") <(cat -A "$got/$stream") | tail -n +3
    failed=1
  fi
done
exit $failed
