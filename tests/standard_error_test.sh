#!/usr/bin/env bash
# The lines classquery writes on standard error: each goes out whole in one system call, so that
# processes sharing one standard error never mix their lines, and the line about a catalogue that
# could not be read, after which the run goes on, cannot end the run however standard error
# fails (a pipe whose reader has gone, a file over the size limit).
# Usage: standard_error_test.sh CLASSQUERY
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=e2e_lib.sh
source "$here/e2e_lib.sh"

printf 't BIOB q\n' >in
printf '%s%s%s' "$menu" "$type_prompt" "$menu" >empty_session

check stderr_a_pipe_whose_reader_has_gone
# The write raises SIGPIPE, which would end the run with status 141 and no standard output.
exec {gone}> >(exit 0)
wait $!
timeout "$timeout_seconds" "${prefix[@]}" "$bin" missing.csv <in >out 2>&"$gone"
status=$?
exec {gone}>&-
: >err
expect 0 empty_session

check stderr_a_file_over_the_size_limit
# Under `ulimit -f 0` the write raises SIGXFSZ, which would end the run with status 153.
launch -i in -f 0 "$bin" missing.csv
expect 0 empty_session

check processes_sharing_one_stderr_file
# 60 programs at once append their line to one file; each line must come out whole. The paths
# are long, so that a line written in parts would be cut where another process could write.
long_name=$(printf 'x%.0s' $(seq 200))
: >shared
for i in $(seq 60); do
  "${prefix[@]}" "$bin" "$long_name-$i.csv" <in >/dev/null 2>>shared &
done
wait
for i in $(seq 60); do
  echo "classquery: $long_name-$i.csv: No such file or directory"
done | sort >want
sort shared >got
same "the shared standard error, sorted" want got

finish
