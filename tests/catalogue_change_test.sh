#!/usr/bin/env bash
# A catalogue that changes while classquery reads it loads nothing, however it changes: rewritten
# in place with the same size or longer, with its modification time put back or not, truncated,
# appended to, or truncated while the fstat at its end fails; so does a read that ends short of
# the file's size. strace holds one read of the catalogue up while the file is changed; the same
# hold-up with no change loads the whole catalogue, and so does one while a new catalogue is
# renamed over the old, which goes on reading the old file whole.
# Usage: catalogue_change_test.sh CLASSQUERY
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=e2e_lib.sh
source "$here/e2e_lib.sh"
require_strace
if [ ${#prefix[@]} -gt 0 ]; then skip "${prefix[0]} cannot run under strace"; fi

# 6,000 CSCI courses, 84,000 bytes: the first read takes 65,536, the second the rest. Last
# changed long ago, so that any change gives the file another time.
for i in $(seq 1000 6999); do printf 'CSCI %d,T,P\n' "$i"; done >catalogue.orig
touch -d @1000000000 catalogue.orig
printf 't CSCI q\n' >in
printf '%s%s%s' "$menu" "$type_prompt" "$menu" >empty_catalogue
{ printf '%s%s' "$menu" "$type_prompt"
  sed 's/^CSCI \([0-9]*\),T,P$/CSCI-T-\1-P/' catalogue.orig
  printf '%s' "$menu"; } >whole_catalogue
# The same size, other courses.
sed 's/^CSCI/BIOB/' catalogue.orig >other_courses

# changed_while_read N CHANGE [STRACE-OPTION...]: runs the program on catalogue.csv, a fresh copy
# of catalogue.orig, with input `in`, its Nth read of the file held up by strace, and runs CHANGE
# once the hold-up has begun; sets $status. The change counts only if it was made before the
# hold-up could end, by the clock: a hold-up of two seconds comes first, then one of ten for a
# slow machine. Returns 1 when the change came too late both times.
changed_while_read() {
  local n=$1 change=$2 delay held_at changed_at
  shift 2
  for delay in 2000000 10000000; do
    cp -p catalogue.orig catalogue.csv
    : >trace
    launch -i in strace -qq -ttt -o trace -e trace=read,%fstat -P "$work/catalogue.csv" \
      -e inject=read:delay_enter="$delay":when="$n" "$@" "$bin" catalogue.csv &
    # strace writes a read's line, or its start, before it holds the call up.
    for _ in $(seq 200); do [ "$(grep -c 'read(' trace)" -ge "$n" ] && break; sleep 0.05; done
    "$change"
    changed_at=$(date +%s.%N)
    wait $!
    status=$?
    held_at=$(grep ' read(' trace | sed -n "${n}s/ .*//p")
    awk -v changed="$changed_at" -v held="${held_at:-0}" -v delay="$delay" \
      'BEGIN { exit !(changed < held + delay / 1e6) }' && return 0
  done
  return 1
}

unchanged() { :; }
rewritten_same_size() { cat other_courses >catalogue.csv; }
rewritten_longer() { cat other_courses other_courses >catalogue.csv; }
truncated() { truncate -s 70000 catalogue.csv; }
appended_to() { printf 'CSCI 7000,T,P\n' >>catalogue.csv; }
emptied() { : >catalogue.csv; }
# As a copy that keeps times does: only the inode's change time differs.
rewritten_time_put_back() { cat other_courses >catalogue.csv; touch -r catalogue.orig catalogue.csv; }
resized_time_put_back() { truncate -s 70000 catalogue.csv; touch -r catalogue.orig catalogue.csv; }
# The safe way to replace a catalogue: written beside it, then renamed over it.
renamed_over() { cp other_courses catalogue.new && mv catalogue.new catalogue.csv; }

declare -A said_text=(
  [nothing]=''
  [changed]=$'classquery: catalogue.csv: changed while it was read\n'
  [failed]=$'classquery: catalogue.csv: Input/output error\n'
)

# NAME READ CHANGE WANT SAID [STRACE-OPTION...]: the change is made while read READ is held up;
# the program writes WANT on standard output and says SAID (changed, failed or nothing).
while read -r name n change want said options; do
  check "$name"
  read -ra options <<<"$options"
  if changed_while_read "$n" "$change" "${options[@]}"; then
    expect 0 "$want" "${said_text[$said]}"
  else
    skip_check "the change came after the hold-up, even one of ten seconds"
  fi
done <<'CASES'
held_read_of_unchanged_file       2 unchanged           whole_catalogue nothing
rewritten_in_place_with_same_size 2 rewritten_same_size empty_catalogue changed
rewritten_in_place_longer         2 rewritten_longer    empty_catalogue changed
truncated_after_what_was_read     2 truncated           empty_catalogue changed
appended_to_at_the_end            3 appended_to         empty_catalogue changed
emptied                           2 emptied             empty_catalogue changed
rewritten_with_its_time_put_back  2 rewritten_time_put_back empty_catalogue changed
resized_with_its_time_put_back    2 resized_time_put_back   empty_catalogue changed
new_catalogue_renamed_over_it     2 renamed_over        whole_catalogue nothing
truncated_while_fstat_fails       2 truncated           empty_catalogue failed -e inject=%fstat:error=EIO:when=2
CASES

check read_ends_short_of_the_size
# The second read says the end of the file, 65,536 of its 84,000 bytes in.
cp -p catalogue.orig catalogue.csv
launch -i in strace -qq -o /dev/null -e trace=read -P "$work/catalogue.csv" \
  -e inject=read:retval=0:when=2 "$bin" catalogue.csv
expect 0 empty_catalogue "${said_text[changed]}"

check fstat_fails_at_open
# An fstat that fails is a failed read, never a check left out: here the one at the open.
cp -p catalogue.orig catalogue.csv
launch -i in strace -qq -o /dev/null -e trace=%fstat -P "$work/catalogue.csv" \
  -e inject=%fstat:error=EIO:when=1 "$bin" catalogue.csv
expect 0 empty_catalogue "${said_text[failed]}"

finish
