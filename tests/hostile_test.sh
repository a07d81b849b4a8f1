#!/usr/bin/env bash
# Feeds classquery input nobody controls: binary and huge catalogues, huge and odd words at the
# menu, a standard output that cannot be written or that is a non-blocking pipe read late, and a
# standard input that is a non-blocking pipe or terminal written late, even while a long word
# grows in memory whose system calls fail on the way.
# Usage: hostile_test.sh CLASSQUERY [HEAP_IN_MMAP_LIBRARY]   (default:
# tests/libheap_in_mmap.so in the build directory that holds CLASSQUERY)
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=e2e_lib.sh
source "$here/e2e_lib.sh"

# expect_write_error REASON: the last run ended with status 1 and named REASON on standard error.
expect_write_error() {
  [ "$status" -eq 1 ] || fail "exit status $status, expected 1"
  printf 'classquery: write error: %s\n' "$1" >want
  same "standard error" want err
}

check binary_catalogue
# The program's own executable, less any line that starts with a known type code and a space
# (a build may hold one; this one need not): no course loads.
LC_ALL=C grep -av -E '^(CSCI|EGEN|BIOB) ' "$bin" >binary.csv
[ "$(wc -c <binary.csv)" -gt 10000 ] || fail "only $(wc -c <binary.csv) bytes of the binary left"
printf 't CSCI\nt EGEN\nt BIOB\nn CSCI 1\nq\n' >in
launch -i in "$bin" binary.csv
printf '%s%s%s%s%s%s%s%s%s' "$menu" "$type_prompt" "$menu" "$type_prompt" "$menu" "$type_prompt" \
  "$menu" "$number_prompt" "$menu" >want
expect 0 want

check nul_bytes_in_fields
printf 'CSCI 1\0002,Ti\0tle,Pr\0of\nEGEN \0,\0,\0\n' >nul.csv
printf 't CSCI n CSCI 1\0002 t EGEN q\n' >in
launch -i in "$bin" nul.csv
{ printf '%s%sCSCI-Ti\0tle-1\0002-Pr\0of\n' "$menu" "$type_prompt"
  printf '%s%sCSCI-Ti\0tle-1\0002-Pr\0of\n' "$menu" "$number_prompt"
  printf '%s%sEGEN-\0-\0-\0\n%s' "$menu" "$type_prompt" "$menu"; } >want
expect 0 want

check line_of_16_mib
{ printf 'CSCI 1,'; head -c 16777216 /dev/zero | tr '\0' x; printf ',Prof\n'; cat cat.csv; } >big.csv
printf 't CSCI t BIOB q\n' >in
# The listing is longer than the usual cut-off.
launch -b 20000000 -i in "$bin" big.csv
{ printf '%s%sCSCI-' "$menu" "$type_prompt"; head -c 16777216 /dev/zero | tr '\0' x
  printf -- '-1-Prof\n%s%s%s%s' "$menu" "$type_prompt" "$course_line" "$menu"; } >want
expect 0 want

check catalogue_over_many_pool_chunks
# 30,000 courses whose titles and professors are too long to be held inside their strings: some
# 2.4 MB of small blocks of 32 and 48 bytes loaded, and as much again in the first menu cycle's
# copy, five chunks of 1 MiB together; later cycles take the blocks that the first one freed.
awk 'BEGIN { for (i = 1; i <= 30000; i++)
  printf "CSCI %d,Title of the course numbered %d,Professor number %d\n", i % 997, i, i }' >many.csv
printf 't CSCI n CSCI 500 q\n' >in
launch -b 4000000 -i in "$bin" many.csv
{ printf '%s%s' "$menu" "$type_prompt"
  awk -F, '{ print "CSCI-" $2 "-" substr($1, 6) "-" $3 }' many.csv
  printf '%s%s' "$menu" "$number_prompt"
  awk -F, '$1 == "CSCI 500" { print "CSCI-" $2 "-500-" $3 }' many.csv
  printf '%s' "$menu"; } >want
expect 0 want

check million_empty_lines
{ head -c 1000000 /dev/zero | tr '\0' '\n'; cat cat.csv; } >empty_lines.csv
printf 't BIOB t CSCI q\n' >in
launch -i in "$bin" empty_lines.csv
printf '%s%s%s%s%s%s' "$menu" "$type_prompt" "$course_line" "$menu" "$type_prompt" "$menu" >want
expect 0 want

check word_of_8_mib
{ head -c 8388608 /dev/zero | tr '\0' t; printf '\nt '; head -c 8388608 /dev/zero | tr '\0' B
  printf '\nq\n'; } >in
launch -i in "$bin" cat.csv
printf '%s%s%s%s%s' "$menu" "$menu" "$type_prompt" "$mismatch" "$menu" >want
expect 0 want

check nul_bytes_and_white_space_in_input
printf '\0 t\0\nq\0 \t\v\f\r t\r\n\v\fBIOB\f\0q\t\tq' >in
launch -i in "$bin" cat.csv
printf '%s%s%s%s%s%s%s%s' "$menu" "$menu" "$menu" "$menu" "$type_prompt" "$course_line" "$menu" \
  "$menu" >want
expect 0 want

yes 't BIOB' 2>/dev/null | head -n 10000 >listings

check output_on_full_disk
launch -i listings -o /dev/full "$bin" cat.csv
expect_write_error "No space left on device"

check output_closed
launch -i listings -o - "$bin" cat.csv
expect_write_error "Bad file descriptor"

check pipe_closed_by_reader
# The reader takes the first line and goes. With the default disposition of SIGPIPE, whatever
# the calling shell ignores.
launch -i listings -b 9 env --default-signal=PIPE "$bin" cat.csv
printf '%s' "$menu" | head -n 1 >want
expect 141 want

check pipe_closed_with_sigpipe_ignored
launch -i listings -b 9 -s PIPE "$bin" cat.csv
expect_write_error "Broken pipe"

check file_size_limit_reached
launch -i listings -o big.out -f 2 "$bin" cat.csv
: >nothing
expect 153 nothing

check file_size_limit_reached_with_sigxfsz_ignored
launch -i listings -o big.out -f 2 -s XFSZ "$bin" cat.csv
expect_write_error "File too large"

check file_size_limit_reached_inside_one_write
# The one write of a long course line crosses the limit of 1,024 bytes: it writes what fits, and
# the write of the rest must fail, not be dropped, for the run to say so.
title=$(head -c 2000 /dev/zero | tr '\0' x)
printf 'CSCI 1,%s,P\n' "$title" >long_title.csv
printf 't CSCI' >in
launch -i in -o cut.out -f 1 -s XFSZ "$bin" long_title.csv
expect_write_error "File too large"
printf '%s%sCSCI-%s-1-P\n' "$menu" "$type_prompt" "$title" | head -c 1024 >want
same "the file under the limit" want cut.out

check output_a_non_blocking_pipe_read_late
# Standard output a pipe that another user of it made non-blocking, read a second late: once the
# pipe is full, each write must wait for room, and the run must write what it writes to a file.
if ! command -v python3 >/dev/null; then
  skip_check "python3 (Debian package python3), which makes the pipe non-blocking, is missing"
else
  for i in $(seq 10000 29999); do printf 'CSCI %d,T,P\n' "$i"; done >many.csv
  printf 't CSCI' >in
  launch -i in -o blocking "$bin" many.csv
  [ "$status" -eq 0 ] || fail "exit status $status writing to a file"
  non_blocking='import fcntl, os, sys
fcntl.fcntl(1, fcntl.F_SETFL, fcntl.fcntl(1, fcntl.F_GETFL) | os.O_NONBLOCK)
with open(sys.argv[1], "w") as size:
    print(fcntl.fcntl(1, 1032), file=size)  # F_GETPIPE_SZ
'
  with_prefix timeout "$timeout_seconds" "$bin" many.csv
  : >"$prefix_log"
  (python3 -c "$non_blocking" pipe_size && exec "${prefixed[@]}") <in 2>err |
    { sleep 1; cat; } >out
  status=${PIPESTATUS[0]}
  expect 0 blocking
  [ "$(wc -c <blocking)" -gt "$(cat pipe_size)" ] ||
    fail "the output, $(wc -c <blocking) bytes, fits the pipe's $(cat pipe_size)"
fi

# late_input.py KIND FIRST WAIT REST COMMAND...: runs COMMAND with standard input a KIND that
# another user of it made non-blocking: a pipe, or a pseudo-terminal that is also its standard
# output and error ("blocking-pty": one left blocking). It writes FIRST, reads COMMAND's output
# until it ends with WAIT (or gives up, as waiting.py does), waits half a second, during which
# COMMAND finds no input, then writes REST (and closes a pipe), and copies the whole output to
# its own; its status is COMMAND's.
cat >late_input.py <<'PY'
import fcntl, os, pty, subprocess, sys, time
from waiting import read_until
kind, first, wait, rest, command = sys.argv[1], *map(os.fsencode, sys.argv[2:5]), sys.argv[5:]
if kind == "pipe":
    stdin, writer = os.pipe()
    reader, stdout = os.pipe()
    stderr = None
else:
    writer, stdin = pty.openpty()
    reader, stdout, stderr = writer, stdin, stdin
if kind != "blocking-pty":
    fcntl.fcntl(stdin, fcntl.F_SETFL, fcntl.fcntl(stdin, fcntl.F_GETFL) | os.O_NONBLOCK)
child = subprocess.Popen(command, stdin=stdin, stdout=stdout, stderr=stderr)
for end in {stdin, stdout}:
    os.close(end)
os.write(writer, first)
seen = read_until(reader, wait, child)
time.sleep(0.5)
try:
    os.write(writer, rest)
except BrokenPipeError:  # The program has ended.
    pass
if kind == "pipe":
    os.close(writer)
while True:
    try:
        part = os.read(reader, 4096)
    except OSError:
        part = b""
    if not part:
        break
    seen += part
sys.stdout.buffer.write(seen)
sys.exit(child.wait())
PY
printf 'CSCI 1,T,P\nBIOB 1,T,P\n' >two.csv

check input_a_non_blocking_terminal_written_late
# Standard input, output and error one pseudo-terminal, which another program left non-blocking,
# and the user types only once the menu is out: the program waits for the line, and the session
# is the one it has on a blocking terminal.
if ! command -v python3 >/dev/null; then
  skip_check "python3 (Debian package python3), which makes the terminal non-blocking, is missing"
elif ! python3 -c 'import pty; pty.openpty()' 2>/dev/null; then
  skip_check "no pseudo-terminal can be opened here"
else
  with_prefix timeout "$timeout_seconds" "$bin" cat.csv
  : >"$prefix_log"
  python3 late_input.py blocking-pty '' 'q - quit'$'\r\n' $'t BIOB\nq\n' "${prefixed[@]}" \
    >blocking 2>err
  status=$?
  if ! waited_in_vain "with a blocking terminal, "; then
    [ "$status" -eq 0 ] || fail "exit status $status with a blocking terminal"
    grep -q BIOB-1-T-P blocking || fail "no course with a blocking terminal"
    python3 late_input.py pty '' 'q - quit'$'\r\n' $'t BIOB\nq\n' "${prefixed[@]}" >out 2>err
    status=$?
    expect 0 blocking
  fi
fi

# A non-blocking pipe as standard input: FIRST comes at once, REST (- for none) once the program
# has waited half a second for more; a word that the wait cut goes on with what follows it.
# Once one case has waited for the prompt in vain, the others fail without waiting.
printf '%s%sCSCI-T-1-P\n%s' "$menu" "$type_prompt" "$menu" >csci_and_menu
printf '%s%s%s%s' "$menu" "$type_prompt" "$course_line" "$menu" >course_and_menu
printf '%s%s%s' "$menu" "$type_prompt" "$course_line" >course_only
waited_in_vain_in=
while read -r name first rest want; do
  check "$name"
  if ! command -v python3 >/dev/null; then
    skip_check "python3 (Debian package python3), which makes the pipe non-blocking, is missing"
    continue
  fi
  if [ -n "$waited_in_vain_in" ]; then
    fail "not run: $waited_in_vain_in waited for the prompt in vain"
    continue
  fi
  [ "$rest" = - ] && rest=
  printf -v first '%b' "$first"
  printf -v rest '%b' "$rest"
  with_prefix timeout "$timeout_seconds" "$bin" two.csv
  : >"$prefix_log"
  python3 late_input.py pipe "$first" "$type_prompt" "$rest" "${prefixed[@]}" >out 2>err
  status=$?
  [ -s "$waited_log" ] && waited_in_vain_in=$name
  expect 0 "$want"
done <<'CASES'
input_waited_for_inside_a_word   t\x20CS   CI\x20q\n      csci_and_menu
input_waited_for_after_a_word    t\x20BIOB \nq\n          course_and_menu
input_waited_for_between_words   t\x20     \x20BIOB\nq\n  course_and_menu
input_ends_while_waited_for      t\x20BIOB -              course_only
CASES

# long_word.py SIZE COMMAND...: runs COMMAND with standard input a pipe that another user of it
# made non-blocking, on which it writes "t ", then a word of SIZE bytes in parts of 100 KB, 10 ms
# apart, then " q"; the program waits for input many times inside the word, while the word's
# growth allocates. Its status is COMMAND's.
cat >long_word.py <<'PY'
import fcntl, os, subprocess, sys, time
size, command = int(sys.argv[1]), sys.argv[2:]
stdin, writer = os.pipe()
fcntl.fcntl(stdin, fcntl.F_SETFL, fcntl.fcntl(stdin, fcntl.F_GETFL) | os.O_NONBLOCK)
child = subprocess.Popen(command, stdin=stdin)
os.close(stdin)
try:
    os.write(writer, b"t ")
    for start in range(0, size, 100000):
        os.write(writer, b"B" * min(100000, size - start))
        time.sleep(0.01)
    os.write(writer, b" q\n")
except BrokenPipeError:  # The program has ended.
    pass
os.close(writer)
sys.exit(child.wait())
PY
printf '%s%s%s%s' "$menu" "$type_prompt" "$mismatch" "$menu" >long_word_answered
long_word=4000000

check long_word_waited_for_while_madvise_fails
# The pool faults a block of 1 MiB or more in with madvise(MADV_POPULATE_WRITE), which fails here
# as on a kernel before Linux 5.14: the errno it leaves must not pass for a failed read.
if ! command -v python3 >/dev/null; then
  skip_check "python3 (Debian package python3), which makes the pipe non-blocking, is missing"
elif [ ${#prefix[@]} -gt 0 ]; then
  skip_check "${prefix[0]} cannot run under strace"
elif [ -n "${CLASSQUERY_SANITIZED-}" ]; then
  skip_check "the AddressSanitizer build goes without the pool, which alone calls madvise"
elif require_strace check; then
  : >"$prefix_log"
  python3 long_word.py "$long_word" timeout "$timeout_seconds" strace -qq -o trace \
    -e trace=madvise -e inject=madvise:error=EINVAL "$bin" cat.csv >out 2>err
  status=$?
  if grep -q MADV_POPULATE_WRITE trace; then
    expect 0 long_word_answered
  elif ! command -v nm >/dev/null; then
    skip_check "madvise was never called, and no nm (Debian package binutils) tells why"
  elif ! nm -C --defined-only "$bin" 2>/dev/null | grep -q ' T operator new('; then
    skip_check "the program is built without the pool, which alone calls madvise"
  else
    skip_check "the C library's headers have no MADV_POPULATE_WRITE (glibc 2.35), so the pool never calls madvise"
  fi
fi

check long_word_waited_for_while_the_heap_grows_with_mmap
# A page just above the program break makes every brk fail with ENOMEM, and malloc maps memory
# instead: the errno it leaves must not pass for a failed read. The loader splits LD_PRELOAD at
# white space: the library is preloaded from a copy in the work directory.
if ! command -v python3 >/dev/null; then
  skip_check "python3 (Debian package python3), which makes the pipe non-blocking, is missing"
elif [ -n "${CLASSQUERY_SANITIZED-}" ]; then
  skip_check "AddressSanitizer has an allocator of its own, which takes no memory with brk"
elif [ ${#prefix[@]} -gt 0 ]; then
  skip_check "${prefix[0]} has an allocator of its own"
elif ! getconf GNU_LIBC_VERSION >/dev/null 2>&1; then
  skip_check "the heap that moves to mmap when brk fails is glibc's"
elif [[ $work = *[[:space:]]* ]]; then
  skip_check "the work directory's path holds white space: $work"
else
  cp -- "${2-$(dirname "$bin")/tests/libheap_in_mmap.so}" heap_in_mmap.so ||
    fail "no library to preload"
  : >"$prefix_log"
  python3 long_word.py "$long_word" timeout "$timeout_seconds" \
    env LD_PRELOAD="$work/heap_in_mmap.so" "$bin" cat.csv >out 2>err
  status=$?
  expect 0 long_word_answered
fi

check waits_give_up_on_silence
# The waits of these scripts, under a limit of 1 s, each beside the others: each gives up on a
# command that writes nothing, well before the command ends, and says what it waited for; each
# waits for one that writes a line every 0.2 s for 3 s, and wait_for_text for a process that
# computes for 3 s, until the text comes. wait_for_text runs in subshells, whose failure is only
# what they say.
waits_give_up_on_silence() {
  local started python sleeper bash_said seconds trickle writer computer
  started=$(date +%s%N)
  silence_seconds=1 python3 late_input.py pipe '' $'q - quit\n' '' sleep 30 >out 2>err &
  python=$!
  sleep 30 >silent &
  sleeper=$!
  bash_said=$(silence_seconds=1 wait_for_text silent 'q - quit' "$sleeper"; echo "returned $?")
  wait "$python"
  status=$?
  kill "$sleeper"
  wait "$sleeper"
  seconds=$((($(date +%s%N) - started) / 1000000000))
  [ "$status" -eq 124 ] || fail "the Python wait ended with $status, not 124"
  [ "$(cat "$waited_log")" = 'waited 1 s for "q - quit\n" (got: )' ] ||
    fail "the Python wait said: $(cat "$waited_log")"
  : >"$waited_log"
  [ "$bash_said" = "FAIL $current_check: waited 1 s for \"q - quit\" (got: )"$'\nreturned 1' ] ||
    fail "wait_for_text said: $bash_said"
  [ "$seconds" -lt 10 ] || fail "the waits took $seconds s for a limit of 1 s"

  trickle='for _ in $(seq 15); do echo x; sleep 0.2; done; echo "q - quit"'
  printf 'x\n%.0s' $(seq 15) >trickled
  printf 'q - quit\n' >>trickled
  silence_seconds=1 python3 late_input.py pipe '' $'q - quit\n' '' bash -c "$trickle" >out 2>err &
  python=$!
  bash -c "$trickle" >trickling &
  writer=$!
  (silence_seconds=1 wait_for_text trickling 'q - quit' "$writer") >trickling.said &
  bash -c 'until [ "$SECONDS" -ge 3 ]; do :; done; echo "q - quit"' >computing &
  computer=$!
  (silence_seconds=1 wait_for_text computing 'q - quit' "$computer") >computing.said &
  wait "$python"
  status=$?
  wait
  [ "$status" -eq 0 ] || fail "the Python wait ended with $status on a command that writes"
  same "the Python wait's output" trickled out
  waited_in_vain "on a command that writes, "
  [ ! -s trickling.said ] || fail "on a command that writes, $(cat trickling.said)"
  [ ! -s computing.said ] || fail "on a process that computes, $(cat computing.said)"
}
if command -v python3 >/dev/null; then
  waits_give_up_on_silence
else
  skip_check "python3 (Debian package python3), which runs the Python wait, is missing"
fi

finish
