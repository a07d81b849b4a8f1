#!/usr/bin/env bash
# A catalogue whose bytes change while classquery reads it loads nothing: rewritten in place with
# the same size or longer, truncated, appended to or emptied, or read to an end before its size;
# so does one whose fstat fails, at the open or at the end. A change of its metadata alone
# (permissions, owner, an extended attribute, its times set to what they were, a rename, a link)
# loads it whole, and so does a new catalogue renamed over it. Nothing is said either way. strace
# holds one read of the catalogue up while the file is changed.
# Usage: catalogue_change_test.sh CLASSQUERY
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=e2e_lib.sh
source "$here/e2e_lib.sh"
require_strace
if [ ${#prefix[@]} -gt 0 ]; then skip "${prefix[0]} cannot run under strace"; fi

# 6,000 CSCI courses, 84,000 bytes: the first read takes 65,536, the second the rest. Last
# changed long ago, so that any rewrite gives the file another time.
for i in $(seq 1000 6999); do printf 'CSCI %d,T,P\n' "$i"; done >catalogue.orig
touch -d @1000000000 catalogue.orig
printf 't CSCI q\n' >in
printf '%s%s%s' "$menu" "$type_prompt" "$menu" >empty_catalogue
{ printf '%s%s' "$menu" "$type_prompt"
  sed 's/^CSCI \([0-9]*\),T,P$/CSCI-T-\1-P/' catalogue.orig
  printf '%s' "$menu"; } >whole_catalogue
# The same size, other courses.
sed 's/^CSCI/BIOB/' catalogue.orig >other_courses

# hold_read N CHANGE [STRACE-OPTION...]: runs the program on catalogue.csv, a fresh copy of
# catalogue.orig, with input `in`, while strace holds its Nth read of the file up, and runs CHANGE
# during the hold; sets $status. The hold lasts a second, and 10 if CHANGE ended after the
# first hold had. Returns 1 when it ended after both, 2 when CHANGE failed.
hold_read() {
  local n=$1 change=$2 seconds
  shift 2
  for seconds in 1 10; do
    cp -p catalogue.orig catalogue.csv
    : >trace
    timeout "$timeout_seconds" strace -qq -ttt -o trace -e trace=read,%fstat \
      -P "$work/catalogue.csv" -e inject=read:delay_enter=$((seconds * 1000000)):when="$n" "$@" \
      "$bin" catalogue.csv <in >out 2>err &
    wait_for_read "$n"
    "$change" || return 2
    local changed_at
    changed_at=$(date +%s.%N)
    wait $!
    status=$?
    in_time "$changed_at" "$n" "$seconds" && return 0
  done
  return 1
}

# wait_for_read N: waits until strace has begun the Nth read; it writes the start of a read's
# line before it holds the read up.
wait_for_read() {
  for _ in $(seq 200); do
    [ "$(grep -c 'read(' trace)" -ge "$1" ] && return
    sleep 0.05
  done
}

# in_time CHANGED-AT N SECONDS: whether the change, ended at CHANGED-AT, came before the hold of
# the Nth read was over: SECONDS after the time that strace wrote at the start of that read.
in_time() {
  local held_at
  held_at=$(grep ' read(' trace | sed -n "$2s/ .*//p")
  awk -v changed="$1" -v held="${held_at:-0}" -v seconds="$3" \
    'BEGIN { exit !(changed < held + seconds) }'
}

# cannot_make CHANGE: prints why CHANGE cannot be made here, or nothing when it can.
cannot_make() {
  [ "$1" = attribute_set ] || return 0
  if ! command -v setfattr >/dev/null; then
    echo "setfattr is not installed (Debian package attr)"
  elif ! { : >probe && setfattr -n user.classquery -v 1 probe 2>/dev/null; }; then
    echo "the file system of $work takes no user extended attributes (setfattr refused)"
  fi
}

# held_case NAME N CHANGE WANT [STRACE-OPTION...]: while read N is held up, CHANGE is made; the
# program must write WANT on standard output and nothing on standard error.
held_case() {
  local name=$1 n=$2 change=$3 want=$4 reason
  shift 4
  check "$name"
  reason=$(cannot_make "$change")
  if [ -n "$reason" ]; then
    skip_check "$reason"
    return
  fi
  hold_read "$n" "$change" "$@"
  case $? in
    0) expect 0 "$want" ;;
    1) skip_check "the change came after the hold-up, even one of ten seconds" ;;
    *) skip_check "$change failed here (its error is above)" ;;
  esac
}

# Changes of the bytes: nothing loads.
rewritten_same_size() { cat other_courses >catalogue.csv; }
rewritten_longer() { cat other_courses other_courses >catalogue.csv; }
truncated() { truncate -s 70000 catalogue.csv; }
appended_to() { printf 'CSCI 7000,T,P\n' >>catalogue.csv; }
emptied() { : >catalogue.csv; }
resized_time_put_back() { truncate -s 70000 catalogue.csv; touch -r catalogue.orig catalogue.csv; }
held_case rewritten_in_place_with_same_size 2 rewritten_same_size empty_catalogue
held_case rewritten_in_place_longer 2 rewritten_longer empty_catalogue
held_case truncated_after_what_was_read 2 truncated empty_catalogue
held_case appended_to_at_the_end 3 appended_to empty_catalogue
held_case emptied 2 emptied empty_catalogue
held_case resized_with_its_time_put_back 2 resized_time_put_back empty_catalogue
held_case truncated_while_fstat_fails 2 truncated empty_catalogue \
  -e inject=%fstat:error=EIO:when=2

# Changes of the metadata alone: the file loads whole.
unchanged() { :; }
permissions_changed() { chmod 600 catalogue.csv; }
owner_changed() {
  if [ "$(id -u)" -eq 0 ]; then chown 65534:65534 catalogue.csv; else chgrp "$(id -g)" catalogue.csv; fi
}
attribute_set() { setfattr -n user.classquery -v 1 catalogue.csv; }
accessed() { touch -a catalogue.csv; }
modified_time_set_to_itself() { touch -m -r catalogue.csv catalogue.csv; }
renamed_away() { mv catalogue.csv catalogue.old; }
renamed_away_and_back() { mv catalogue.csv catalogue.old && mv catalogue.old catalogue.csv; }
linked_and_unlinked() { ln catalogue.csv catalogue.lnk && rm catalogue.lnk; }
# As a backup tool that keeps access times does.
read_access_time_put_back() {
  local accessed_at
  accessed_at=$(stat -c %X catalogue.csv)
  cat catalogue.csv >/dev/null && touch -a -d "@$accessed_at" catalogue.csv
}
# The safe way to replace a catalogue: written beside it, then renamed over it.
renamed_over() { cp other_courses catalogue.new && mv catalogue.new catalogue.csv; }
for change in unchanged permissions_changed owner_changed attribute_set accessed \
  modified_time_set_to_itself renamed_away renamed_away_and_back linked_and_unlinked \
  read_access_time_put_back renamed_over; do
  held_case "$change" 2 "$change" whole_catalogue
done

# A read that says the end of the file before the size of the open, as one on a network file
# system may once another client has cut the file: taken as a change, and nothing loads.
for n in 1 2; do
  check "read_ends_the_file_early_at_read_$n"
  cp -p catalogue.orig catalogue.csv
  launch -i in strace -qq -o /dev/null -e trace=read -P "$work/catalogue.csv" \
    -e inject=read:retval=0:when="$n" "$bin" catalogue.csv
  expect 0 empty_catalogue
done

check fstat_fails_at_open
# An fstat that fails is a failed read, never a check left out: here the one at the open.
cp -p catalogue.orig catalogue.csv
launch -i in strace -qq -o /dev/null -e trace=%fstat -P "$work/catalogue.csv" \
  -e inject=%fstat:error=EIO:when=1 "$bin" catalogue.csv
expect 0 empty_catalogue

finish
