# shellcheck shell=bash
# What every CI stage shares, sourced by each `.ci/<stage>` script: the repository's root as the
# working directory, strict mode, the LLVM release that the presets name, and the helpers below.
set -euo pipefail

# session_processes SID: the processes of the session SID, zombies left out.
session_processes() {
  local stat line fields
  for stat in /proc/[0-9]*/stat; do
    { IFS= read -r line <"$stat"; } 2>/dev/null || continue
    read -ra fields <<<"${line##*) }"
    if [ "${fields[3]}" = "$1" ] && [ "${fields[0]}" != Z ]; then
      stat=${stat#/proc/}
      echo "${stat%/stat}"
    fi
  done
}

# end_session SID: ends every process of the session SID and waits until none is left: SIGTERM,
# then SIGKILL to what is still there after five seconds.
end_session() {
  local pids tries=0
  pids=$(session_processes "$1")
  # shellcheck disable=SC2086  # one PID a word
  [ -z "$pids" ] || kill -TERM $pids 2>/dev/null || true
  while pids=$(session_processes "$1") && [ -n "$pids" ]; do
    tries=$((tries + 1))
    # shellcheck disable=SC2086
    if [ "$tries" -ge 50 ]; then kill -KILL $pids 2>/dev/null || true; fi
    sleep 0.1
  done
}

# The stage's temporary files go under $stage_tmp, removed when the stage passes, fails or is
# ended by SIGTERM or SIGINT.
# The stage runs in a session of its own, under this shell, which waits for it. When the stage
# ends, or this shell gets SIGTERM or SIGINT, every process left in the session is ended and
# waited for, and only then is $stage_tmp removed; a signal then ends this shell with its status
# (143 or 130). The stage's own shell could not do it: a shell runs its trap only once the command
# in its foreground has ended.
if [ -z "${CLASSQUERY_STAGE_TMP-}" ]; then
  stage_script=$(realpath -- "$0")
  stage_tmp=$(mktemp -d)
  # stop_stage STATUS: ends the stage's session, removes $stage_tmp and exits with STATUS.
  stop_stage() {
    trap '' TERM INT
    end_session "$stage"
    wait "$stage" 2>/dev/null || true
    rm -rf "$stage_tmp"
    exit "$1"
  }
  CLASSQUERY_STAGE_TMP=$stage_tmp setsid bash "$stage_script" "$@" <&0 &
  stage=$!
  trap 'stop_stage 143' TERM
  trap 'stop_stage 130' INT
  status=0
  wait "$stage" || status=$?
  stop_stage "$status"
fi
stage_tmp=$CLASSQUERY_STAGE_TMP
unset CLASSQUERY_STAGE_TMP
# What the stage runs keeps its temporary files there too: lintian leaves some in TMPDIR. Others
# may pass through both folders but not list them, as through /tmp: a test that runs the program
# as nobody runs it from a folder of its own in TMPDIR.
export TMPDIR=$stage_tmp/tmp
chmod 711 "$stage_tmp"
mkdir -m 711 "$TMPDIR"
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# The LLVM release of clang++, libc++, libFuzzer, clang-format and clang-tidy.
llvm=$(sed -n 's/.*"CMAKE_CXX_COMPILER": "clang++-\([0-9]*\)".*/\1/p' CMakePresets.json)
jobs=$(nproc)

has() { command -v "$1" >/dev/null 2>&1; }

# testing_head: for a stage that tests a clone of HEAD, says so when the work tree differs from
# HEAD, since its uncommitted changes and its untracked files (ignored ones aside) are not in
# what is tested, and lists them.
testing_head() {
  local changes
  changes=$(git status --porcelain | sed 's/^/  /')
  if [ -n "$changes" ]; then
    echo "note: this stage tests a clone of HEAD; these changes and untracked files are not in it:"
    echo "$changes"
  fi
}

# cannot_run REASON: with CI=true the stage fails; elsewhere it says that it is skipped.
cannot_run() {
  if [ "${CI-}" = true ]; then
    echo "FAILED: $1"
    exit 1
  fi
  echo "skipped: $1"
}

# builds FLAGS...: whether clang++ compiles and links a small fuzz target with FLAGS (add
# -DWITH_MAIN to make it a program of its own).
builds() {
  local dir status=0
  dir=$(mktemp -d -p "$stage_tmp")
  cat >"$dir/target.cpp" <<'SOURCE'
#include <string>
extern "C" int LLVMFuzzerTestOneInput(const char* data, unsigned long size) {
  return std::string(data, size) == "x" ? 1 : 0;
}
#ifdef WITH_MAIN
int main() { return LLVMFuzzerTestOneInput("", 0); }
#endif
SOURCE
  "clang++-$llvm" "$@" "$dir/target.cpp" -o "$dir/target" >/dev/null 2>&1 || status=1
  rm -rf "$dir"
  return $status
}

# preset NAME: configures the preset NAME afresh in build-ci/NAME, builds it and runs its tests,
# then says why each skipped test was skipped (ctest --preset leaves that out).
preset() {
  rm -rf "build-ci/$1"
  cmake --preset "$1"
  cmake --build --preset "$1" -j "$jobs"
  ctest --preset "$1" -j "$jobs"
  bash tests/skip_report.sh "build-ci/$1"
}

# gcc_build: the gcc preset's build, made or brought up to date, for the stages that use its
# program or its compile commands; prints its directory.
gcc_build() {
  cmake --preset gcc >/dev/null
  cmake --build --preset gcc -j "$jobs" >/dev/null
  echo build-ci/gcc
}
