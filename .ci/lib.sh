# shellcheck shell=bash
# What every CI stage shares, sourced by each `.ci/<stage>` script: the repository's root as the
# working directory, strict mode, the LLVM release that the presets name, and the helpers below.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# The LLVM release of clang++, libc++, libFuzzer, clang-format and clang-tidy.
llvm=$(sed -n 's/.*"CMAKE_CXX_COMPILER": "clang++-\([0-9]*\)".*/\1/p' CMakePresets.json)
jobs=$(nproc)

# The stage's temporary files go under $stage_tmp, removed when the stage ends, however it ends.
stage_tmp=$(mktemp -d)
trap 'rm -rf "$stage_tmp"' EXIT

has() { command -v "$1" >/dev/null 2>&1; }

# testing_head: for a stage that tests a clone of HEAD, says so when the work tree differs from
# HEAD, since its uncommitted changes are not in what is tested.
testing_head() {
  if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "note: this stage tests a clone of HEAD; the work tree's uncommitted changes are not in it"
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
