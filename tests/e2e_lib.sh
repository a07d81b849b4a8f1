# Shared by the end-to-end scripts: the dialogue's texts, and checks of one run of classquery
# whose exit status is in $status, standard output in file `out` and standard error in `err`.
# Each script sets $check to the name of the check under way. Sourcing this makes a work
# directory, removed at exit, and changes into it.

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

menu=$'Choices:\nn - print class given number\nt - print all classes for a given type\nq - quit\n'
type_prompt='Enter type (CSCI, EGEN, or BIOB): '
number_prompt='Enter class type and class number (ex: CSCI 112): '
mismatch=$'Input doesn\'t match BIOB, CSCI, or EGEN (Make sure it\'s upper case)\n'
failures=0

fail() {
  echo "FAIL $check: $*"
  failures=$((failures + 1))
}

# launch COMMAND...: runs COMMAND, for a minute at most, on the caller's standard input, into
# `out`, `err` and $status.
launch() {
  timeout 60 "$@" >out 2>err
  status=$?
}

# expect STATUS STDOUT-FILE [STDERR-TEXT]: the run ended with STATUS, wrote STDOUT-FILE, and wrote
# exactly STDERR-TEXT (default: nothing) on standard error.
expect() {
  [ "$status" -eq "$1" ] || fail "exit status $status, expected $1"
  cmp -s out "$2" || fail "standard output differs from $2 ($(wc -c <out) bytes)"
  printf '%s' "${3-}" >err.want
  cmp -s err err.want || fail "standard error: $(head -c 200 err)"
}

# finish: reports the failed checks; the script's status.
finish() {
  echo "$(basename "$0" .sh): $failures failed"
  [ "$failures" -eq 0 ]
}
