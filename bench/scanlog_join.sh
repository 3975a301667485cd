#!/usr/bin/env bash
# Scan log join benchmark: the log list's "マルチページに変換..." over 100 and over 5,000 logged
# one-page files (A4 200 dpi, 1-bit Group 4), into a TIFF and into a PDF (offscreen platform).
# Per run: the whole command's seconds; for rows 1..100 and for the last 100 rows the time a
# row took and the TIFF directories stepped through per row; the CPU milliseconds per row of the
# whole command (every thread, user and system), and its ratio to that of the first count.
# Target: a late row costs what an early one does (time and directories within 1.3x), and a row
# of a long join takes the CPU a row of a short one does (within 1.3x).
# Usage: bench/scanlog_join.sh [ROWS...]  (after scripts/build.sh has built build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
b="$root/build"
[ -f "$b/scanui/libscanui.a" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }

work=$(mktemp -d /tmp/logjoin-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export PELLARO6_PROFILE_ROOT="$work/profile" XDG_DATA_HOME="$work/data" TMPDIR="$work"
libs=("$b/scanui/libscanui.a" "$b/viewer/libviewer.a" "$b/helper/libhelper.a" "$b/imagefiles/gui/libimagefiles_gui.a" "$b/docview/libdocview.a"
      "$b/controls/libcontrols.a" "$b/scan/libscan.a" "$b/imagefiles/libimagefiles.a" "$b/settings/libsettings.a"
      "$b/platform/libplatform.a" "$b/resources/libresources.a" -L"$b/bin" -lscannerdriver -Wl,-rpath,"$b/bin")
flags=$(pkg-config --cflags --libs Qt6PrintSupport Qt6Network Qt6Widgets Qt6Gui Qt6Core lept libtiff-4 libjpeg zlib)
g++ -std=c++20 -O2 -fPIC -I"$root" "$root/bench/scanlog_join_tool.cpp" -o "$work/join" \
  -Wl,--start-group "${libs[@]}" -Wl,--end-group $flags -lpthread

counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(100 5000)
printf '%-6s %6s %8s %10s %10s %8s %10s %10s %10s %9s %s\n' target rows "total s" "ms/row 1" "ms/row end" ratio \
  "dirs/row 1" "dirs/row end" "cpu ms/row" "cpu ratio" "target met"
for ext in tif pdf; do
  cpu1=""
  for rows in "${counts[@]}"; do
    # The PDF writer talks on standard output: the tool's own line is the last.
    line=$(QT_QPA_PLATFORM=offscreen "$work/join" "$rows" "$work/out.$ext" 2>/dev/null | tail -n 1)
    read -r n s early late d1 d2 cpu <<<"$line"
    [ "$n" = "$rows" ] || { echo "the $ext join of $rows rows failed" >&2; exit 1; }
    [ -n "$cpu1" ] || cpu1=$cpu
    awk -v e="$ext" -v n="$n" -v s="$s" -v a="$early" -v z="$late" -v d1="$d1" -v d2="$d2" -v c="$cpu" -v c1="$cpu1" 'BEGIN {
      r = z / a; rc = c / c1
      printf "%-6s %6d %8.2f %10.2f %10.2f %8.2f %10.1f %10.1f %10.2f %9.2f %s\n", e, n, s, a, z, r, d1, d2, c, rc,
        (r <= 1.3 && d2 <= 1.3 * d1 && rc <= 1.3) ? "yes" : "NO" }'
    rm -f "$work/out.$ext"
  done
done
