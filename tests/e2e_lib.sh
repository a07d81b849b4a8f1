# shellcheck shell=bash disable=SC2034  # (the variables are for the scripts that source this)
# The common part of the end-to-end tests, sourced by each of them with the path of classquery as
# the first argument: the dialogue's texts and two messages, one way to run the program
# (`launch`) and one with standard error a pipe whose reader has gone (`with_stderr_gone`), one
# way to check a run (`expect`), one way to wait for a line of output that gives up when the
# program falls silent (`wait_for_text`, and waiting.py's `read_until` for Python), one count of
# failed checks (`check`, `fail`, `finish`) and two ways to skip (`skip` the script, `skip_check`
# one check). Sourcing it makes a work directory and changes into it; at exit, SIGTERM's
# included, what the script started and left running is ended and waited for, and the work
# directory removed.
#
# From the environment:
#   CLASSQUERY_TEST_PREFIX     words put before the program in every command that `launch` runs,
#                              such as "valgrind -q --error-exitcode=99" or an emulator; what it
#                              writes to its own log (a file it is told of as $prefix_log) fails
#                              the check
#   CLASSQUERY_REQUIRE_STRACE  when 1, a check that needs strace fails instead of being skipped
#   CLASSQUERY_DEFAULT_CATALOGUE  the catalogue that the program reads when given no argument

bin=$(realpath -- "$1")
work=$(mktemp -d)

# descendants PID: the processes below PID, each before its own, the caller's subshell left out.
descendants() {
  local task child children
  for task in /proc/"$1"/task/*/children; do
    children=()
    { read -ra children <"$task" || :; } 2>/dev/null
    for child in "${children[@]}"; do
      [ "$child" = "$BASHPID" ] && continue
      echo "$child"
      descendants "$child"
    done
  done
}

# running PID...: whether one of the processes PID is running (not ended, nor a zombie).
running() {
  local pid line
  for pid in "$@"; do
    { IFS= read -r line <"/proc/$pid/stat"; } 2>/dev/null || continue
    line=${line##*) }
    [ "${line%% *}" = Z ] || return 0
  done
  return 1
}

# end_work: ends what the script started that still runs (SIGTERM, then SIGKILL after five
# seconds), waits for it and removes the work directory. Bash runs this at exit, and at once on
# SIGTERM, while the program may still run.
end_work() {
  local pids tries=0
  pids=$(descendants $$)
  if [ -n "$pids" ]; then
    # shellcheck disable=SC2086  # one PID a word
    kill -TERM $pids 2>/dev/null
    # shellcheck disable=SC2086
    while running $pids; do
      tries=$((tries + 1))
      # shellcheck disable=SC2086
      if [ "$tries" -ge 50 ]; then kill -KILL $pids 2>/dev/null; fi
      sleep 0.1
    done
  fi
  rm -rf "$work"
}
trap end_work EXIT
cd "$work" || exit 1

# Every run is stopped after this many seconds, and its standard output cut off after this many
# bytes (by SIGPIPE), so that a program that loops can neither hang the suite nor fill the disk.
timeout_seconds=60
output_cap=1048576
read -ra prefix <<<"${CLASSQUERY_TEST_PREFIX-}"
prefix_log=$work/prefix.log
export prefix_log
# A wait for a line of the program's output gives up after this many seconds in which no output
# came and the program used no time, ten times as many under the prefix (an emulator or
# valgrind), so that a changed dialogue line fails in seconds and names what was waited for.
# The scripts' Python waits read the limit from the environment, and write why they gave up to
# $waited_log, which `expect` reports (waited_in_vain).
silence_seconds=5
[ ${#prefix[@]} -eq 0 ] || silence_seconds=50
waited_log=$work/waited.log
export silence_seconds waited_log

greeting=$'Okay, I suppose you don\'t need a command line arg\n'
# The catalogue read when no argument is given, a setting of the build.
default_catalogue=${CLASSQUERY_DEFAULT_CATALOGUE-/public/zarv/classes.csv}
menu=$'Choices:\nn - print class given number\nt - print all classes for a given type\nq - quit\n'
type_prompt='Enter type (CSCI, EGEN, or BIOB): '
number_prompt='Enter class type and class number (ex: CSCI 112): '
mismatch=$'Input doesn\'t match BIOB, CSCI, or EGEN (Make sure it\'s upper case)\n'
not_found=$'Or, the number is not in the database\n'
# The line that ends a run out of memory.
out_of_memory=$'classquery: out of memory\n'

# cat.csv, a catalogue of one course, and how it prints.
printf 'BIOB 1,T,P\n' >cat.csv
course_line=$'BIOB-1-T-P\n'

checks=0
failures=0
skipped=0
failed_check=

# check NAME: the checks that follow belong to NAME.
check() {
  current_check=$1
  checks=$((checks + 1))
}

# fail MESSAGE: the current check has failed.
fail() {
  echo "FAIL $current_check: $*"
  if [ "$failed_check" != "$current_check" ]; then
    failures=$((failures + 1))
    failed_check=$current_check
  fi
}

# skip REASON: ends the script as skipped (status 77, which CTest reports as such).
skip() {
  echo "skipped: $1"
  exit 77
}

# skip_check REASON: the current check could not run; unless another check fails, the script
# ends as skipped.
skip_check() {
  echo "skipped $current_check: $1"
  skipped=$((skipped + 1))
}

# strace_unusable: prints why strace cannot trace here, or nothing when it can.
strace_unusable() {
  if ! command -v strace >/dev/null; then
    echo "strace is not installed (Debian package strace)"
  elif ! strace -qq -o /dev/null true 2>/dev/null; then
    echo "strace cannot trace here (ptrace refused)"
  fi
}

# require_strace [CHECK]: unless strace can trace, skips the script, or with CHECK the current
# check (skip_check, and returns 1), or fails when strace is required.
require_strace() {
  local reason
  reason=$(strace_unusable)
  [ -n "$reason" ] || return 0
  if [ "${CLASSQUERY_REQUIRE_STRACE-}" = 1 ]; then
    echo "FAIL: $reason, and strace is required"
    exit 1
  fi
  [ -n "${1-}" ] || skip "$reason"
  skip_check "$reason"
  return 1
}

# with_prefix COMMAND...: sets the array `prefixed` to COMMAND with $CLASSQUERY_TEST_PREFIX put
# right before the program, so that `env ... "$bin"` runs the program under the prefix; or before
# COMMAND when the program is not one of its words.
with_prefix() {
  local word placed=
  prefixed=()
  for word in "$@"; do
    if [ -z "$placed" ] && [ "$word" = "$bin" ]; then
      prefixed+=("${prefix[@]}")
      placed=1
    fi
    prefixed+=("$word")
  done
  [ -n "$placed" ] || prefixed=("${prefix[@]}" "$@")
}

# launch [OPTION...] COMMAND...: runs COMMAND, under the prefix, for at most $timeout_seconds,
# its standard error into `err` and its standard output into `out`, cut off at $output_cap bytes;
# sets $status to its exit status and returns it.
#   -d DIR     run in DIR
#   -i FILE    standard input from FILE (default: the caller's)
#   -o FILE    standard output to FILE instead of `out`; `-o -` closes it
#   -b BYTES   cut standard output off at BYTES instead
#   -m KIB     limit the address space to KIB kibibytes
#   -f BLOCKS  limit the size of files written to BLOCKS of 1024 bytes
#   -s SIGNAL  run with SIGNAL ignored
launch() {
  local dir=. input='' target='' cap=$output_cap kib='' blocks='' ignored='' option OPTIND=1
  while getopts d:i:o:b:m:f:s: option; do
    case $option in
      d) dir=$OPTARG ;;
      i) input=$OPTARG ;;
      o) target=$OPTARG ;;
      b) cap=$OPTARG ;;
      m) kib=$OPTARG ;;
      f) blocks=$OPTARG ;;
      s) ignored=$OPTARG ;;
      *) echo "launch: bad option" >&2; return 125 ;;
    esac
  done
  shift $((OPTIND - 1))
  with_prefix "$@"
  : >"$prefix_log"
  # The subshell sets up what the options ask for, then becomes the command; `head` cuts its
  # standard output off (by SIGPIPE) once it has the cap.
  (
    if [ -n "$input" ]; then exec <"$input"; fi
    if [ "$target" = - ]; then exec >&-; elif [ -n "$target" ]; then exec >"$target"; fi
    cd "$dir" || exit 125
    if [ -n "$kib" ]; then ulimit -v "$kib" || exit 125; fi
    if [ -n "$blocks" ]; then ulimit -f "$blocks" || exit 125; fi
    if [ -n "$ignored" ]; then trap '' "$ignored"; fi
    exec timeout "$timeout_seconds" "${prefixed[@]}"
  ) 2>"$work/err" | head -c "$cap" >"$work/out"
  status=${PIPESTATUS[0]}
  return "$status"
}

# cpu_time PID: the processor time that the process PID has used, in clock ticks (nothing when
# PID is empty or has ended).
cpu_time() {
  local line fields
  [ -n "$1" ] || return 0
  { IFS= read -r line <"/proc/$1/stat"; } 2>/dev/null || return 0
  read -ra fields <<<"${line##*) }"
  echo $((fields[11] + fields[12]))
}

# wait_for_text FILE TEXT [PID]: waits until FILE holds the line TEXT, for as long as FILE grows
# or the process PID uses processor time. After $silence_seconds of neither, it fails the check,
# says what it waited for and what had come, and returns 1.
wait_for_text() {
  local file=$1 text=$2 pid=${3-} now last=start quiet=0
  until grep -qF -- "$text" "$file" 2>/dev/null; do
    now="$(stat -c %s -- "$file" 2>/dev/null) $(cpu_time "$pid")"
    if [ "$now" != "$last" ]; then last=$now quiet=0; else quiet=$((quiet + 1)); fi
    if [ "$quiet" -ge $((silence_seconds * 10)) ]; then
      fail "waited $silence_seconds s for \"$text\" (got: $(tail -c 200 -- "$file" | sed -z 's/\n/\\n/g'))"
      return 1
    fi
    sleep 0.1
  done
}

# waiting.py, for the scripts' Python waits: read_until reads a program's output until it ends
# with a text, or gives up as wait_for_text does.
cat >waiting.py <<'PY'
import os, select, sys


def shown(data):
    return repr(bytes(data))[2:-1]


def read_until(fd, text, child, seen=b""):
    """Reads fd onto seen until seen ends with text or fd ends (EIO included: a
    pseudo-terminal's other end closed); returns seen. After $silence_seconds in which nothing
    came, it says so in $waited_log, ends child, writes what it saw on standard output and exits
    with 124."""
    silence = int(os.environ.get("silence_seconds", "5"))
    while not seen.endswith(text):
        if not select.select([fd], [], [], silence)[0]:
            with open(os.environ["waited_log"], "a") as log:
                log.write('waited %d s for "%s" (got: %s)\n'
                          % (silence, shown(text), shown(seen[-200:])))
            child.terminate()
            child.wait()
            sys.stdout.buffer.write(seen)
            sys.exit(124)
        try:
            part = os.read(fd, 4096)
        except OSError:
            part = b""
        if not part:
            break
        seen += part
    return seen
PY

# waited_in_vain [WHAT]: whether a Python wait has given up since the last report; if one has,
# fails the check with its report, after WHAT, and clears the report.
# shellcheck disable=SC2120  # (the scripts pass WHAT)
waited_in_vain() {
  [ -s "$waited_log" ] || return 1
  fail "${1-}$(cat "$waited_log")"
  : >"$waited_log"
}

# same WHAT WANT-FILE GOT-FILE: fails the check unless the two files hold the same bytes, and
# shows how they differ (cat -A: `$` ends a line, ^@ is a NUL byte, ^M a carriage return).
same() {
  cmp -s "$2" "$3" && return 0
  fail "$1 differs ($(wc -c <"$3") bytes; - expected, + got):"
  diff -u <(cat -A "$2") <(cat -A "$3") | tail -n +3 | head -n 40 | cut -c 1-200
}

# expect STATUS STDOUT-FILE [STDERR-TEXT]: the last run ended with STATUS, wrote exactly
# STDOUT-FILE on standard output and STDERR-TEXT (default: nothing) on standard error, and the
# prefix, if any, reported nothing, and no Python wait gave up (waited_in_vain).
expect() {
  waited_in_vain
  [ "$status" -eq "$1" ] || fail "exit status $status, expected $1"
  same "standard output" "$2" "$work/out"
  printf '%s' "${3-}" >"$work/err.want"
  same "standard error" "$work/err.want" "$work/err"
  if [ -s "$prefix_log" ]; then fail "${prefix[0]} reported:"; cat "$prefix_log"; fi
}

# finish: reports the failed and the skipped checks; ends the script with 1 when a check failed,
# else with 77 (skipped) when one could not run, else with 0.
finish() {
  echo "$(basename "$0" .sh): $failures of $checks checks failed, $skipped skipped"
  [ "$failures" -eq 0 ] || exit 1
  [ "$skipped" -eq 0 ] || exit 77
  exit 0
}

# with_stderr_gone OUT ARGUMENT...: runs the program with ARGUMENTS, input $input (`in` unless
# set) and standard output into OUT, its standard error a pipe whose reader has gone; sets
# $status.
with_stderr_gone() {
  local gone target=$1
  shift
  exec {gone}> >(exit 0)
  wait $!
  timeout "$timeout_seconds" "${prefix[@]}" "$bin" "$@" <"${input-in}" >"$target" 2>&"$gone"
  status=$?
  exec {gone}>&-
  : >err
}
