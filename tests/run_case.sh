#!/usr/bin/env bash
# Runs classquery as one end-to-end case describes and compares, byte for byte, what it wrote.
# A case is a directory, in which the program runs:
#   args    the arguments, one a line (absent: no argument)
#   stdin   standard input (absent: empty)
#   stdout  expected standard output
#   stderr  expected standard error (absent: empty)
#   status  expected exit status
# Usage: run_case.sh CLASSQUERY CASE-DIRECTORY
set -u
here=$(cd "$(dirname "$0")" && pwd)
dir=$(realpath -- "$2")
# shellcheck source-path=SCRIPTDIR source=e2e_lib.sh
source "$here/e2e_lib.sh"

args=()
[ -f "$dir/args" ] && mapfile -t args <"$dir/args"
input=/dev/null
[ -f "$dir/stdin" ] && input=$dir/stdin
stderr=
[ -f "$dir/stderr" ] && stderr=$(cat "$dir/stderr" && printf x) && stderr=${stderr%x}

check "$(basename "$dir")"
launch -d "$dir" -i "$input" "$bin" "${args[@]}"
expect "$(cat "$dir/status")" "$dir/stdout" "$stderr"
finish
