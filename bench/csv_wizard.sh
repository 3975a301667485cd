#!/usr/bin/env bash
# CSV linkage wizard benchmark: an instruction file of 9999 rows by 20 columns taken through
# the wizard's pages on the offscreen platform. Reports the time of page 1 Next, page 2 shown,
# page 2 Next with its duplicate check, page 4 shown, page 5 preview and Finish (the set
# written), and the peak resident memory.
# Targets: each step under 1 s; peak below 200 MB.
# Usage: bench/csv_wizard.sh  (after ./test.sh or scripts/build.sh has built build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
b="$root/build"
[ -f "$b/csvlink/libcsvlink.a" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }

work=$(mktemp -d /tmp/csv-wizard-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export PELLARO6_PROFILE_ROOT="$work/profile"
export XDG_DATA_HOME="$work/data"
export TMPDIR="$work"

libs=()
for lib in csvlink scanui viewer docview controls scan imagefiles settings platform resources; do
  for a in "$b/$lib/lib$lib.a"; do [ -f "$a" ] && libs+=("$a"); done
done
flags=$(pkg-config --cflags --libs Qt6Widgets Qt6Gui Qt6Core lept libtiff-4 libjpeg zlib)
g++ -std=c++20 -O2 -fPIC -I"$root" "$root/bench/csv_wizard_tool.cpp" -o "$work/csv_wizard" \
  -Wl,--start-group "${libs[@]}" -Wl,--end-group -L"$b/bin" -lscannerdriver -Wl,-rpath,"$b/bin" $flags -lpthread

out=$(QT_QPA_PLATFORM=offscreen "$work/csv_wizard")
printf '%-16s %10s %s\n' step "ms" "under 1 s"
while read -r step rest; do
  case $step in
    peak_kb=*) kb=${step#peak_kb=}; awk -v k="$kb" 'BEGIN { printf "%-16s %10.1f MB %s\n", "peak", k / 1024, (k < 200 * 1024) ? "below 200 MB: yes" : "below 200 MB: NO" }' ;;
    *) ms=${rest#ms=}; awk -v s="$step" -v m="$ms" 'BEGIN { printf "%-16s %10.1f %s\n", s, m, (m < 1000) ? "yes" : "NO" }' ;;
  esac
done <<<"$out"
