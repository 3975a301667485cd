#!/usr/bin/env bash
# The scan settings view with 9999 output names: open the document and its view, grow the name
# list from 1 to 9999 rows, read 9999 names from a CSV file, renumber every row, restore a
# 9999-line scan log; each beside filling a plain QTreeWidget with the same rows in the same run
# (offscreen platform).
# Targets: each case at most 2x the plain QTreeWidget and under 1 s on 2 cores; under 50 MB added.
# Usage: bench/scanprefview_names.sh  (after ./test.sh or scripts/build.sh has built build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
b="$root/build"
[ -f "$b/scanui/libscanui.a" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }

work=$(mktemp -d /tmp/names-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export PELLARO6_PROFILE_ROOT="$work/profile"
export XDG_DATA_HOME="$work/data"
export TMPDIR="$work"
libs=("$b/scanui/libscanui.a" "$b/imagefiles/gui/libimagefiles_gui.a" "$b/docview/libdocview.a"
      "$b/controls/libcontrols.a" "$b/scan/libscan.a" "$b/imagefiles/libimagefiles.a" "$b/settings/libsettings.a"
      "$b/platform/libplatform.a" "$b/resources/libresources.a" -L"$b/bin" -lscannerdriver -Wl,-rpath,"$b/bin")
flags=$(pkg-config --cflags --libs Qt6Widgets Qt6Gui Qt6Core lept libtiff-4 libjpeg zlib)
g++ -std=c++20 -O2 -fPIC -I"$root" "$root/bench/scanprefview_names_tool.cpp" -o "$work/names" \
  -Wl,--start-group "${libs[@]}" -Wl,--end-group $flags -lpthread

out=$(QT_QPA_PLATFORM=offscreen taskset -c 0,1 "$work/names")
printf '%-10s %10s %10s %8s %10s %s\n' case "view ms" "tree ms" ratio "added MB" "target met"
while read -r name rest; do
  ms=$(sed -n 's/.*ms=\([0-9.]*\) tree.*/\1/p' <<<"$rest")
  tree=$(sed -n 's/.*tree_ms=\([0-9.]*\).*/\1/p' <<<"$rest")
  rss=$(sed -n 's/.*rss_mb=\([-0-9.]*\).*/\1/p' <<<"$rest")
  awk -v n="$name" -v m="$ms" -v t="$tree" -v r="$rss" 'BEGIN {
    x = m / t; printf "%-10s %10.1f %10.1f %8.2f %10.1f %s\n", n, m, t, x, r, (x <= 2 && m < 1000 && r < 50) ? "yes" : "NO" }'
done <<<"$out"
