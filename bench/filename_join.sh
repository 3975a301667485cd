#!/usr/bin/env bash
# File-name edit tool join benchmark, side by side with the peers in one run: 50 one-page A3
# 400 dpi Group 4 files (4677 x 6614) joined by the tool's Convert button
#   into one TIFF, against tiffcp of the 50 files;
#   into one PDF, against tiffcp then tiff2pdf.
# Each join is a process of its own, timed (best of 3) with its peak memory; "work" is the
# join inside our process (the dialog already open on the folder) and the memory it added.
# Targets: at most 1.5 x the peers' time; peak memory below 64 MB plus one page.
# Usage: bench/filename_join.sh  (after ./test.sh or scripts/build.sh has built build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
b="$root/build"
[ -f "$b/viewer/libviewer.a" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }

work=$(mktemp -d /tmp/join-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export PELLARO6_PROFILE_ROOT="$work/profile" TMPDIR="$work" QT_QPA_PLATFORM=offscreen

libs=("$b/viewer/libviewer.a" "$b/controls/libcontrols.a" "$b/docview/libdocview.a" "$b/helper/libhelper.a"
      "$b/imagefiles/libimagefiles.a" "$b/settings/libsettings.a" "$b/platform/libplatform.a" "$b/resources/libresources.a")
tool="$work/tool"
g++ -std=c++20 -O2 -fPIC -I"$root" "$root/bench/filename_join_tool.cpp" -o "$tool" \
  -Wl,--start-group "${libs[@]}" -Wl,--end-group \
  $(pkg-config --cflags --libs Qt6Widgets Qt6Gui Qt6Core lept libtiff-4 libjpeg zlib) -lpthread
mkdir -p "$work/src" "$work/out"
"$tool" pages "$work/src" 50

. "$(dirname "$0")/measure.sh"

row() {  # label ours-cmd... -- peer-cmd...
  local label=$1; shift
  measure_pair 3 "$@"
  printf '%-14s %7s %7s %7s %6sx %6sx %9s %9s %9s\n' "$label" "$wt" "$to" "$tp" "$(ratio "$wt" "$tp")" \
    "$(ratio "$to" "$tp")" "$wm" "$mo" "$mp"
}

src=("$work"/src/p*.tif)
page=$(( (4677 + 7) / 8 * 6614 / 1024 ))
echo "50 pages, $(du -sk "$work/src" | cut -f1) kB stored; one page ${page} kB packed"
printf '%-14s %7s %7s %7s %7s %7s %9s %9s %9s\n' join "work s" "proc s" "peer s" work/p proc/p "work kB" "proc kB" "peer kB"
row "into TIFF" "$tool" join "$work/src" "$work/out/joined.tif" -- tiffcp "${src[@]}" "$work/out/peer.tif"
row "into PDF" "$tool" join "$work/src" "$work/out/joined.pdf" -- \
  sh -c 'tiffcp "$@" "$0.tif" && tiff2pdf -o "$0.pdf" "$0.tif"' "$work/out/peer" "${src[@]}"
tiffcmp "$work/out/peer.tif" "$work/out/joined.tif" >/dev/null && echo "joined.tif: same pages as tiffcp's" \
  || echo "joined.tif: DIFFERS from tiffcp's"
echo "joined.pdf: $(pdfimages -list "$work/out/joined.pdf" | tail -n +3 | wc -l) images, $(stat -c %s "$work/out/joined.pdf") bytes (peer $(stat -c %s "$work/out/peer.pdf"))"
