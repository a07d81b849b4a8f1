#!/usr/bin/env bash
# A standard input that cannot be read, a catalogue that may not be read, a terminal as the
# catalogue of a session leader, and /proc and /sys files, whose size is not their content's. A
# failed read of standard input stops the program with status 1, and the catalogue is never read
# in its place; a catalogue that cannot be read loads as empty with nothing said, and the run goes
# on; a terminal never becomes the program's controlling terminal.
# Usage: read_error_test.sh CLASSQUERY
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=e2e_lib.sh
source "$here/e2e_lib.sh"

printf '%s' "$menu" >menu_only
printf '%s%s' "$greeting" "$menu" >greeting_and_menu
bad_descriptor=$'classquery: read error: Bad file descriptor\n'

check stdin_is_a_directory
launch "$bin" cat.csv <.
expect 1 menu_only $'classquery: read error: Is a directory\n'

check stdin_closed
launch "$bin" cat.csv <&-
expect 1 menu_only "$bad_descriptor"

check stdin_closed_with_catalogue_of_menu_words
# The catalogue, opened while standard input is closed, must not be read as standard input.
printf 't BIOB\nq\n' >words.csv
launch "$bin" words.csv <&-
expect 1 menu_only "$bad_descriptor"

check stdin_closed_no_argument
if [ -e "$default_catalogue" ]; then
  skip_check "the default catalogue $default_catalogue exists here"
else
  launch "$bin" <&-
  expect 1 greeting_and_menu "$bad_descriptor"
fi

check no_descriptor_left_for_the_catalogue
# Under `ulimit -n 3` with standard input closed, the catalogue opens on descriptor 0, and it may
# not be moved above the standard ones: it loads as empty, and standard input stays closed.
if [ -n "${CLASSQUERY_SANITIZER_RUNTIME-}" ]; then
  skip_check "a sanitizer's runtime retries dup(2) without end when no descriptor is left"
else
  launch bash -c 'ulimit -n 3 && exec "$0" "$@"' "$bin" cat.csv <&-
  expect 1 menu_only "$bad_descriptor"
fi

check catalogue_without_read_permission
# Run by a user whom the file's mode forbids to read it: as root, the program runs as nobody,
# from a copy that nobody can reach.
printf 'BIOB 1,T,P\n' >secret.csv
chmod 000 secret.csv
printf 't BIOB q\n' >in
printf '%s%s%s' "$menu" "$type_prompt" "$menu" >want
if [ "$(id -u)" -ne 0 ]; then
  launch -i in "$bin" secret.csv
  expect 0 want
elif ! command -v setpriv >/dev/null; then
  skip_check "running as root, and no setpriv (Debian package util-linux) to run as another user"
else
  chmod 711 "$work"
  mkdir -m 755 nobody && cp "$bin" nobody/classquery
  own_bin=$bin
  # A relative path: nobody may not pass through the folders above the work directory.
  bin=./nobody/classquery
  launch -i in setpriv --reuid=65534 --regid=65534 --clear-groups "$bin" secret.csv
  bin=$own_bin
  expect 0 want
fi

check proc_file_as_catalogue
# A /proc file reports a size of 0 and has content: here the program's own environment, which
# holds catalogue lines.
printf 't BIOB t CSCI q\n' >in
launch -i in env -i LINES=$'\n'"$(cat cat.csv)"$'\nCSCI 2,U,Q\n' "$bin" /proc/self/environ
printf '%s%s%s%s%sCSCI-U-2-Q\n%s' "$menu" "$type_prompt" "$course_line" "$menu" "$type_prompt" \
  "$menu" >want
expect 0 want

check terminal_as_catalogue_of_a_session_leader
# A session leader without a controlling terminal that opens a terminal without O_NOCTTY makes it
# its controlling terminal. Here the program leads a new session and reads a pseudo-terminal,
# which holds a course and then the end of the file, as its catalogue; at its first menu, its
# /proc stat must show no controlling terminal (field 7, tty_nr, 0).
cat >terminal.py <<'PY'
import os, pty, subprocess, sys
from waiting import read_until
master, slave = pty.openpty()
os.write(master, b"BIOB 1,T,P\n\x04")
child = subprocess.Popen(sys.argv[1:] + [os.ttyname(slave)], stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, start_new_session=True)
seen = read_until(child.stdout.fileno(), b"q - quit\n", child)
with open("/proc/%d/stat" % child.pid) as stat:
    terminal = int(stat.read().rsplit(")", 1)[1].split()[4])
if terminal != 0:
    print("the catalogue became the controlling terminal %d" % terminal, file=sys.stderr)
seen += child.communicate(b"t BIOB q\n")[0]
sys.stdout.buffer.write(seen)
sys.exit(child.returncode)
PY
if ! command -v python3 >/dev/null; then
  skip_check "python3 is not installed (Debian package python3)"
elif ! python3 -c 'import pty; pty.openpty()' 2>/dev/null; then
  skip_check "no pseudo-terminal can be opened here"
else
  launch python3 terminal.py "$bin"
  printf '%s%s%s%s' "$menu" "$type_prompt" "$course_line" "$menu" >want
  expect 0 want
fi

check sysfs_file_as_catalogue
# A sysfs file reports a size, 4,096, that is not its content's: it loads whole, and nothing is
# said.
sysfs=/sys/devices/system/cpu/online
if [ ! -r "$sysfs" ]; then
  skip_check "there is no $sysfs here"
elif [ "$(stat -c %s "$sysfs")" -eq "$(wc -c <"$sysfs")" ]; then
  skip_check "the size of $sysfs is its content's here"
else
  printf 'q\n' >in
  launch -i in "$bin" "$sysfs"
  printf '%s' "$menu" >want
  expect 0 want
fi

finish
