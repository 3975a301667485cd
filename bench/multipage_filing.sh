#!/usr/bin/env bash
# Filing scanned pages for a multi-page file joined at scan end: each page is copied beside the
# target, its space reserved and its line added to the record's note, all on the disk before the
# page counts as saved. A run of 2,000 sheets of 200 KB (a Group 4 drawing) and of 200 sheets of
# 8 MB (a colour page), in a folder of the volume under test (BENCH_DIR, else /var/tmp).
# Target: the time per page stays flat over the run (last 100 <= 1.3 x pages 1-100) and a page
# costs a few milliseconds more than its copy at most.
# Usage: bench/multipage_filing.sh  (after ./test.sh or scripts/build.sh has built build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
b="$root/build"
[ -f "$b/settings/libsettings.a" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }

work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/multipage-filing-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export PELLARO6_PROFILE_ROOT="$work/profile" XDG_DATA_HOME="$work/data" TMPDIR="$work"

tool="$work/tool"
g++ -std=c++20 -O2 -fPIC -I"$root" "$root/bench/multipage_filing_tool.cpp" -o "$tool" \
  "$b/settings/libsettings.a" "$b/platform/libplatform.a" "$b/resources/libresources.a" \
  $(pkg-config --cflags --libs Qt6Core) -lpthread
"$tool" "$work" 2000 200
rm -rf "$work/MULTIPAGETMPrun"
"$tool" "$work" 200 8192
