#!/usr/bin/env bash
# CSV linkage views over large sets, on the offscreen platform:
#   a set of 9999 jobs by 20 columns: the scan job view opening it and refreshing its list, the
#   check-in view's fill, the set dialog listing 100 such sets; targets: each under 1 s, peak
#   below 200 MB;
#   the check-out of 2000 single-page Group 4 jobs (A3, 300 dpi) to TIFF, side by side with cp
#   of the same 2000 files; target: within 1.5 x of cp (best of 3 each).
# Usage: bench/csv_jobs.sh [views|checkout]  (after ./test.sh or scripts/build.sh has built build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
b="$root/build"
[ -f "$b/csvlink/libcsvlink.a" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }

work=$(mktemp -d /tmp/csv-jobs-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export PELLARO6_PROFILE_ROOT="$work/profile"
export TMPDIR="$work"

libs=()
for lib in csvlink scanui viewer docview controls scan imagefiles helper settings platform resources; do
  for a in "$b/$lib/lib$lib.a"; do [ -f "$a" ] && libs+=("$a"); done
done
# The string table is a resource object that no archive member pulls in: link it directly, or
# every message and the result texts the views compare with come out empty.
libs+=($(find "$b/resources" -name 'qrc_*.o'))
flags=$(pkg-config --cflags --libs Qt6Widgets Qt6Gui Qt6Core Qt6Network lept libtiff-4 libjpeg zlib)
tool="$work/csv_jobs"
g++ -std=c++20 -O2 -fPIC -I"$root" "$root/bench/csv_jobs_tool.cpp" -o "$tool" \
  -Wl,--start-group "${libs[@]}" -Wl,--end-group -L"$b/bin" -lscannerdriver -Wl,-rpath,"$b/bin" $flags -lpthread

part=${1:-all}
if [ "$part" != checkout ]; then
echo "9999 jobs x 20 columns"
printf '%-16s %10s %s\n' step "ms" "under 1 s"
out=$(XDG_DATA_HOME="$work/data-views" QT_QPA_PLATFORM=offscreen "$tool" views)
while read -r step rest; do
  case $step in
    peak_kb=*) kb=${step#peak_kb=}; awk -v k="$kb" 'BEGIN { printf "%-16s %10.1f MB %s\n", "peak", k / 1024, (k < 200 * 1024) ? "below 200 MB: yes" : "below 200 MB: NO" }' ;;
    sets_listed) echo "sets listed: ${rest#n=}" ;;
    sets_done) echo "of them done: ${rest#n=}" ;;
    *) ms=${rest#ms=}; awk -v s="$step" -v m="$ms" 'BEGIN { printf "%-16s %10.1f %s\n", s, m, (m < 1000) ? "yes" : "NO" }' ;;
  esac
done <<<"$out"
fi
[ "$part" = views ] && exit 0

mkdir -p "$work/pages"
QT_QPA_PLATFORM=offscreen "$tool" page "$work/page.tif"
for i in $(seq -w 1 2000); do cp "$work/page.tif" "$work/pages/p$i.tif"; done
echo "check-out of 2000 single-page G4 jobs ($(stat -c %s "$work/page.tif") bytes each) to TIFF"
best_co="" best_cp=""
for run in 1 2 3; do
  # The check-out deletes the jobs' scans once their outputs are written: each run gets copies.
  rm -rf "$work/out" "$work/cp" "$work/data-co" "$work/scans"
  mkdir -p "$work/cp"
  cp -r "$work/pages" "$work/scans"
  sync
  line=$(XDG_DATA_HOME="$work/data-co" QT_QPA_PLATFORM=offscreen "$tool" checkout "$work/scans" "$work/out" | grep '^checkout')
  s=${line#checkout s=}
  written=$(ls "$work/out"/*.tif | wc -l)
  [ "$written" -eq 2000 ] || { echo "check-out wrote $written files" >&2; exit 1; }
  sync
  start=$(date +%s.%N)
  cp "$work/pages"/*.tif "$work/cp/"
  end=$(date +%s.%N)
  c=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  [ -z "$best_co" ] || awk -v a="$s" -v b="$best_co" 'BEGIN { exit !(a < b) }' && best_co=$s
  [ -z "$best_cp" ] || awk -v a="$c" -v b="$best_cp" 'BEGIN { exit !(a < b) }' && best_cp=$c
  echo "run $run: check-out ${s} s, cp ${c} s"
done
awk -v a="$best_co" -v b="$best_cp" 'BEGIN { r = a / b; printf "best: check-out %.3f s, cp %.3f s, ratio %.2f (within 1.5: %s)\n", a, b, r, (r <= 1.5) ? "yes" : "NO" }'
