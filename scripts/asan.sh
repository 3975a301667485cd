#!/usr/bin/env bash
# Configures and builds the "asan" preset into build-asan/ (Debug, AddressSanitizer and
# UndefinedBehaviorSanitizer, leak checks on) and runs the whole test suite there.
# Every sanitizer report, also from the programs the tests start, goes to a file under
# build-asan/sanitizer-reports/ and fails the run; the reports are printed at the end.
# Extra arguments go to ctest (e.g. -R EditFixture).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"
export CCACHE_BASEDIR="$root"
jobs=${PELLARO6_JOBS:-$(nproc)}
if [ ! -f build-asan/CMakeCache.txt ]; then
  cmake --preset asan
fi
cmake --build build-asan -j "$jobs"

reports="$root/build-asan/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:log_path=$reports/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"
export QT_QPA_PLATFORM=offscreen

status=0
(cd build-asan && ctest --output-on-failure -j "$jobs" "$@") || status=$?
shopt -s nullglob
found=("$reports"/*)
if [ ${#found[@]} -gt 0 ]; then
  for f in "${found[@]}"; do
    echo "==== $f"
    cat "$f"
  done
  echo "asan.sh: ${#found[@]} sanitizer report file(s) in $reports" >&2
  [ "$status" -ne 0 ] || status=1
else
  echo "asan.sh: no sanitizer reports"
fi
exit "$status"
