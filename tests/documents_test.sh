#!/usr/bin/env bash
# What README.md and HACKING.md name exists: each test, label, preset, CI stage and file path
# that their code spans and code blocks name; and HACKING's by-hand commands that take seconds
# run as shown: one test through ctest, a case, a unit test program with its filter, and each
# end-to-end script that is not slow. The names are taken from the documents as they stand, so a
# renamed test or a moved file that a document still names fails here.
# Usage: documents_test.sh CLASSQUERY [BUILD-DIRECTORY]   (default: the directory of CLASSQUERY)
set -u
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
build=$(realpath -- "${2-$(dirname "$1")}")
# shellcheck source-path=SCRIPTDIR source=e2e_lib.sh
source "$here/e2e_lib.sh"

# Names that a document shows but that are not meant to exist: the form of a gtest name.
not_names=(Suite.Case)
# Scripts not run by hand here: this one, and one whose hold-ups take some 20 seconds (ctest
# runs it as main.catalogue_change).
not_by_hand=(documents_test.sh catalogue_change_test.sh)

# ctest runs here on a folder of its own that includes the build's tests, so that its log does
# not overwrite the log of the ctest run that runs this test.
tests_dir=$work/ctest
mkdir "$tests_dir"
escaped=$(printf '%s' "$build" | sed 's/[\\"$]/\\&/g')
printf 'subdirs("%s")\n' "$escaped" >"$tests_dir/CTestTestfile.cmake"
ctest --test-dir "$tests_dir" -N | sed -n 's/^ *Test *#[0-9]*: //p' >tests.txt
ctest --test-dir "$tests_dir" -N -L slow | sed -n 's/^ *Test *#[0-9]*: //p' >slow.txt
ctest --test-dir "$tests_dir" --print-labels | sed -n '/^All Labels:/,$ s/^  *//p' >labels.txt
[ -s tests.txt ] || skip "ctest lists no test in $build"

# The presets of each kind that CMakePresets.json defines, but hidden ones: "KIND NAME" lines.
awk 'function flush() { if (name != "" && !hidden) print kind, name; name = ""; hidden = 0 }
     /"configurePresets"/ { flush(); kind = "configure" }
     /"buildPresets"/ { flush(); kind = "build" }
     /"testPresets"/ { flush(); kind = "test" }
     { while (match($0, /"(name|hidden)": *("[^"]*"|true)/)) {
         item = substr($0, RSTART, RLENGTH); $0 = substr($0, RSTART + RLENGTH)
         if (item ~ /^"name"/) { flush(); sub(/^"name": *"/, "", item); sub(/"$/, "", item)
                                 name = item }
         else hidden = 1 } }
     END { flush() }' "$source_dir/CMakePresets.json" >presets.txt
# The stages that .ci/run lists.
awk '/^stages=\(/ { on = 1; next } on && /^\)/ { exit } on { print $1 }' \
  "$source_dir/.ci/run" >stages.txt

# names DOCUMENT...: one line per name that a document gives, "FILE:LINE<TAB>KIND<TAB>NAME". A
# paragraph, a list item or a table row is read as one text, so that a code span may run over a
# line end; a code block's lines are code, as a code span is.
names() {
  awk '
    # code PLACE TEXT: the names in TEXT, a code span or a line of a code block.
    function code(place, text,   t, item, kind) {
      tokens(place, text, "test", "(main|valgrind)\\.[A-Za-z0-9_<>]+")
      tokens(place, text, "gtest", "[A-Z][A-Za-z0-9]*\\.[A-Z*][A-Za-z0-9_*]*")
      tokens(place, text, "program", "[A-Za-z][A-Za-z0-9]*_tests")
      tokens(place, text, "path", "(tests|src|docs|\\.ci|bench|packaging|fuzz|examples)/[^ \t\"'\''`),;:]*")
      tokens(place, text, "file", "[A-Za-z0-9_][A-Za-z0-9_.-]*\\.(cpp|h|sh|py|md|json|txt|in)")
      tokens(place, text, "script", "(tests/)?[a-z_]+_test\\.sh")
      t = text
      while (match(t, /(^| )-LE? [A-Za-z0-9_]+/)) {
        item = substr(t, RSTART, RLENGTH); t = substr(t, RSTART + RLENGTH)
        sub(/.* /, "", item); put(place, "label", item)
      }
      t = text
      while (match(t, /(cmake|cmake --build|ctest) --preset [A-Za-z0-9_-]+/)) {
        item = substr(t, RSTART, RLENGTH); t = substr(t, RSTART + RLENGTH)
        kind = item ~ /^ctest/ ? "test" : item ~ /--build/ ? "build" : "configure"
        sub(/.* /, "", item); put(place, "preset-" kind, item)
      }
      if (text ~ /^ctest --test-dir build -R /) put(place, "one-test", text)
      if (text ~ /^bash tests\/[a-z_]+\.sh build\/classquery( |$)/) put(place, "by-hand", text)
      if (text ~ /^build\/tests\/[A-Za-z]+_tests( |$)/) put(place, "unit-by-hand", text)
    }
    # tokens PLACE TEXT KIND RE: each match of RE in TEXT that no name character comes before.
    function tokens(place, text, kind, re,   item) {
      while (match(text, "(^|[^A-Za-z0-9_./<>-])" re)) {
        item = substr(text, RSTART, RLENGTH); text = substr(text, RSTART + RLENGTH)
        sub("^[^A-Za-z0-9_./<>-]", "", item)
        if (kind == "test" && item ~ /\.(cpp|h)$/) continue
        if (kind == "script") sub(/^tests\//, "", item)
        put(place, kind, item)
      }
    }
    function put(place, kind, name) { printf "%s\t%s\t%s\n", place, kind, name }
    # at(OFFSET): the place of the character at OFFSET of the text being read.
    function at(offset,   k) {
      for (k = lines; k > 1 && starts[k] > offset; k--) {}
      return FILENAME ":" line[k]
    }
    # spans OFFSET TEXT KIND: puts each code span of TEXT, found at OFFSET, as a name of KIND
    # (a stage given as the command that runs it, as its name); with no KIND, the names in each.
    function spans(offset, text, kind,   n, part, i) {
      n = split(text, part, "`")
      for (i = 1; i < n; i++) {
        if (i % 2 == 0) {
          if (kind == "stage") sub(/^(bash )?\.ci\//, "", part[i])
          if (kind == "") code(at(offset), part[i]); else put(at(offset), kind, part[i])
        }
        offset += length(part[i]) + 1
      }
    }
    # each RE KIND: puts as names of KIND the code spans of each match of RE in the text read.
    function each(re, kind,   t, offset, item) {
      t = text; offset = 1
      while (match(t, re)) {
        item = substr(t, RSTART, RLENGTH)
        spans(offset + RSTART - 1, item, kind != "" ? kind : item ~ /preset/ ? "preset" : "stage")
        offset += RSTART + RLENGTH - 1; t = substr(t, RSTART + RLENGTH)
      }
    }
    # named: the names in the text read, one paragraph, list item or table row.
    function named(   list, part) {
      spans(1, text, "")
      # Code spans before or after the word preset or stage: "the `gcc` and cross presets",
      # "three stages, `readme-test`, `package` and `autocrlf`".
      list = "`[^`]+`((, |,? and )`[^`]+`)*"
      each(list "( and [a-z]+)? (preset|stage)s?([^a-z]|$)")
      each("(preset|stage)s?,? " list)
      # A label stands in brackets after the tests that carry it: "Unit tests (`unit`)".
      each("\\(`[a-z][a-z0-9]*`\\)", "label")
      # The list of stages, in the section on CI; the table of presets.
      if (section ~ /CI/) each("^- " list ":", "stage")
      if (text ~ /^\|/) {
        split(text, part, "|")
        if (part[2] ~ /^ *preset *$/) presets = 1
        else if (presets) spans(2, part[2], "preset")
      } else presets = 0
    }
    function flush() { if (text != "") named(); text = ""; lines = 0 }
    FNR == 1 { flush(); fenced = 0 }
    { sub(/\r$/, "") }
    /^```/ { flush(); fenced = !fenced; next }
    fenced { code(FILENAME ":" FNR, $0); next }
    /^$/ { flush(); next }
    /^#/ { flush(); section = $0; sub(/^#+ */, "", section); next }
    /^(- |\| |[0-9]+\. )/ { flush() }
    { piece = $0
      if (text != "") { sub(/^ +/, "", piece); text = text " " }
      starts[++lines] = length(text) + 1; line[lines] = FNR; text = text piece }
    END { flush() }' "$@"
}
(cd "$source_dir" && names README.md HACKING.md) >names.txt

is_listed() { grep -qxF -- "$2" "$1"; }
not_a_name() {
  local name
  for name in "${not_names[@]}"; do [ "$1" = "$name" ] && return 0; done
  return 1
}
gtest_built() { ! is_listed tests.txt unit_tests; }

check named_things_exist
while IFS=$'\t' read -r place kind name; do
  not_a_name "$name" && continue
  case $kind in
    test)
      case $name in *'<'*) continue ;; esac
      if [[ $name == valgrind.* ]]; then
        [ -d "$source_dir/tests/cases/${name#valgrind.}" ] ||
          fail "$place: no case for the test $name"
      else
        is_listed tests.txt "$name" || fail "$place: no test $name"
      fi ;;
    gtest)
      if ! gtest_built; then
        skip_check "$place: $name: the unit tests were not built (GoogleTest, libgtest-dev)"
      elif is_listed tests.txt "${name%%.*}"; then
        skip_check "$place: $name: this build leaves the ${name%%.*} tests out"
      else
        # shellcheck disable=SC2053  # (the name may be a pattern, as in a gtest filter)
        while read -r test; do [[ $test == $name ]] && continue 2; done <tests.txt
        fail "$place: no unit test $name"
      fi ;;
    program)
      is_listed tests.txt "$name" && continue
      grep -q "^ *classquery_skipped_test($name " "$source_dir/tests/CMakeLists.txt" && continue
      if [ -x "$build/tests/$name" ]; then continue; fi
      if gtest_built; then fail "$place: no test or test program $name"
      else skip_check "$place: $name: the unit tests were not built (GoogleTest, libgtest-dev)"
      fi ;;
    path)
      pattern=${name%.}
      pattern=$(printf '%s' "$pattern" | sed 's/<[^>]*>/*/g')
      compgen -G "$source_dir/$pattern" >/dev/null || fail "$place: no file $name" ;;
    file)
      [ -n "$(find "$source_dir" "$build" -name '.git' -prune -o -name "$name" -print -quit)" ] ||
        fail "$place: no file $name" ;;
    label)
      [ "$name" = LABEL ] && continue
      is_listed labels.txt "$name" || fail "$place: no test has the label $name" ;;
    preset) is_listed presets.txt "configure $name" || fail "$place: no preset $name" ;;
    preset-*)
      is_listed presets.txt "${kind#preset-} $name" || fail "$place: no ${kind#preset-} preset $name" ;;
    stage)
      is_listed stages.txt "$name" || fail "$place: .ci/run runs no stage $name"
      [ -f "$source_dir/.ci/$name" ] || fail "$place: no stage script .ci/$name" ;;
    script)
      [ -f "$here/$name" ] || fail "$place: no script tests/$name"
      is_listed tests.txt "main.${name%_test.sh}" || fail "$place: ctest runs $name as no main.${name%_test.sh}" ;;
  esac
done <names.txt

# section_of PLACE: the document and the heading of its section that PLACE (FILE:LINE) stands
# in, as a skipped check names it: a line number would not follow the document as it changes.
section_of() {
  awk -v file="${1%:*}" -v line="${1##*:}" 'FNR > line { exit }
    /^```/ { fenced = !fenced } !fenced && /^#/ { section = $0 }
    END { sub(/^#+ */, "", section); printf "%s, section \"%s\"", file, section }' \
    "$source_dir/${1%:*}"
}

# by_hand PLACE COMMAND: runs a command as a document shows it, from the source folder, with
# build/ taken as the build folder; the program runs under the prefix, if any.
by_hand() {
  local command=$2
  command=${command//build\/classquery/\"\$bin\"}
  command=${command//--test-dir build /--test-dir \"\$tests_dir\" }
  command=${command/#build\/tests\//\$CLASSQUERY_TEST_PREFIX \"\$build\"/tests/}
  echo "by hand ($1): $2"
  (cd "$source_dir" && bin=$bin build=$build tests_dir=$tests_dir \
    CLASSQUERY_TEST_PREFIX=${CLASSQUERY_TEST_PREFIX-} bash -c "$command") >by_hand.out 2>&1
  status=$?
  case $status in
    0) ;;
    77) skip_check "$(section_of "$1"): $2: $(grep -m 1 '^skipped' by_hand.out)" ;;
    *) fail "$1: $2 ended with status $status:"; tail -n 20 by_hand.out ;;
  esac
  return "$status"
}

check one_test_by_hand
ran=0
while IFS=$'\t' read -r place kind command; do
  [ "$kind" = one-test ] || continue
  ran=1
  # As shown, but only listing the tests: it must choose one test, and not this one.
  by_hand "$place" "$command -N" || continue
  chosen=$(sed -n 's/^ *Test *#[0-9]*: //p' by_hand.out)
  if [ -z "$chosen" ]; then
    fail "$place: $command chooses no test"
  elif [ "$(printf '%s\n' "$chosen" | grep -c .)" -ne 1 ]; then
    fail "$place: $command chooses more than one test:" $chosen
  elif [ "$chosen" = main.documents ]; then
    fail "$place: $command chooses this test"
  else
    by_hand "$place" "$command"
  fi
done <names.txt
[ "$ran" = 1 ] || fail "HACKING.md shows no command that runs one test"

check unit_test_by_hand
ran=0
while IFS=$'\t' read -r place kind command; do
  [ "$kind" = unit-by-hand ] || continue
  ran=1
  program=${command%% *}
  if [ ! -x "$build/${program#build/}" ]; then
    if gtest_built; then fail "$place: no program $program"
    else skip_check "$place: the unit tests were not built (GoogleTest, libgtest-dev)"
    fi
    continue
  fi
  by_hand "$place" "$command" || continue
  # A filter that matches no test passes too.
  grep -q '^\[==========\] [1-9][0-9]* tests\? from' by_hand.out ||
    fail "$place: $command runs no test"
done <names.txt
[ "$ran" = 1 ] || fail "HACKING.md shows no unit test program run by hand"

check case_by_hand
ran=0
while IFS=$'\t' read -r place kind command; do
  if [ "$kind" != by-hand ] || [[ $command == *_test.sh* ]]; then continue; fi
  ran=1
  by_hand "$place" "$command"
done <names.txt
[ "$ran" = 1 ] || fail "HACKING.md shows no case run by hand"

# Each end-to-end script that the documents name runs by hand as HACKING shows one, unless it
# is slow.
check scripts_by_hand
# The place of the command shown, for a script that it is run as.
shown_place=$(awk -F '\t' '$2 == "by-hand" && $3 ~ /_test\.sh / { print $1; exit }' names.txt)
shown=$(awk -F '\t' '$2 == "by-hand" && $3 ~ /_test\.sh / { print $3; exit }' names.txt)
[ -n "$shown" ] || fail "HACKING.md shows no end-to-end script run by hand"
awk -F '\t' '$2 == "script" && !seen[$3]++ { print $1 "\t" $3 }' names.txt >scripts.txt
while IFS=$'\t' read -r place name; do
  [ -n "$shown" ] || break
  for script in "${not_by_hand[@]}"; do [ "$name" = "$script" ] && continue 2; done
  is_listed slow.txt "main.${name%_test.sh}" && continue
  by_hand "$shown_place" "$(printf '%s' "$shown" | sed "s|tests/[a-z_]*_test\.sh|tests/$name|")"
done <scripts.txt

finish
