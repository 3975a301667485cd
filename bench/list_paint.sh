#!/usr/bin/env bash
# List painting benchmark: 500 rows by 8 columns filled, fully repainted and scrolled page by
# page in the report list (CMyListCtrl), the extended list (CXListCtrl, one check-box column and
# one progress column) and a plain QTreeWidget, all in one run on the offscreen platform.
# Targets: each list at most 2x the plain QTreeWidget; every repaint within 16.7 ms.
# Usage: bench/list_paint.sh  (after ./test.sh or scripts/build.sh has built build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
b="$root/build"
[ -f "$b/controls/libcontrols.a" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }

work=$(mktemp -d /tmp/list-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
tool="$work/list_paint"
g++ -std=c++20 -O2 -fPIC -I"$root" "$root/bench/list_paint_tool.cpp" -o "$tool" \
  "$b/controls/libcontrols.a" "$b/platform/libplatform.a" "$b/resources/libresources.a" \
  $(pkg-config --cflags --libs Qt6Widgets Qt6Gui Qt6Core) -lpthread

out=$(QT_QPA_PLATFORM=offscreen "$tool")
field() { sed -n "s/^$1 .*$2=\([0-9.]*\).*/\1/p" <<<"$out"; }
printf '%-12s %10s %12s %12s %8s %8s %8s %s\n' list "fill ms" "repaint ms" "scroll ms" "fill x" "paint x" "scroll x" "repaint <= 16.7 ms"
for name in QTreeWidget CMyListCtrl CXListCtrl; do
  awk -v n="$name" -v f="$(field "$name" fill)" -v r="$(field "$name" repaint)" -v s="$(field "$name" scroll)" \
      -v pf="$(field QTreeWidget fill)" -v pr="$(field QTreeWidget repaint)" -v ps="$(field QTreeWidget scroll)" 'BEGIN {
    printf "%-12s %10.2f %12.3f %12.3f %8.2f %8.2f %8.2f %s\n", n, f, r, s, f / pf, r / pr, s / ps, (r <= 16.7 && s <= 16.7) ? "yes" : "NO" }'
done
