#!/usr/bin/env bash
# Checks a checkout: the program renames, links, removes, copies over, cuts, runs a command or
# writes a file in place only through its doors (scripts/doorcheck.py says how and lists the
# doors). The check reads the compiled objects, so this builds what the program is made of
# first (configuring build/ when needed), then runs it; it fails with each call around a door.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${PELLARO6_BUILD_DIR:-$root/build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# check_doors depends on every binary of the program and runs the check after them.
cmake --build "$build" --target check_doors -j "${PELLARO6_JOBS:-$(nproc)}"
