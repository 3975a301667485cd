#!/usr/bin/env bash
# Embedded viewer benchmark, side by side with tiffcp in one run:
#   an A0 page at 400 dpi in 1 bit, Group 4 (13244 x 18724) and an A1 page at 300 dpi in 24 bit,
#     LZW (7016 x 9933): open to the first paint of a 1920 x 1080 canvas against
#     tiffcp -c none (the page decoded and written out uncompressed);
#   repaints of those pages at whole page, 25, 50 and 100 %, and one scroll step at each zoom;
#   thumbnails of a 50-page A3 file (300 dpi, 1 bit) against tiffcp -c none of the whole file,
#     and of its first 10 pages, to show that memory does not grow with the page count.
# Targets: open within 1.5 x of tiffcp, peak memory at most the page plus 64 MB; a scroll step
# within 16.7 ms, whole page within 100 ms; thumbnails within 1.5 x of tiffcp.
# Usage: bench/viewer_canvas.sh  (after ./test.sh or scripts/build.sh has built build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
b="$root/build"
[ -f "$b/viewer/libviewer.a" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }

work=$(mktemp -d /tmp/viewer-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export PELLARO6_PROFILE_ROOT="$work/profile" TMPDIR="$work" QT_QPA_PLATFORM=offscreen

libs=("$b/viewer/libviewer.a" "$b/controls/libcontrols.a" "$b/docview/libdocview.a" "$b/helper/libhelper.a"
      "$b/imagefiles/libimagefiles.a" "$b/settings/libsettings.a" "$b/platform/libplatform.a" "$b/resources/libresources.a")
flags=$(pkg-config --cflags --libs Qt6Widgets Qt6Gui Qt6Core lept libtiff-4 libjpeg zlib)
tool="$work/tool"
g++ -std=c++20 -O2 -fPIC -I"$root" "$root/bench/viewer_canvas_tool.cpp" -o "$tool" \
  -Wl,--start-group "${libs[@]}" -Wl,--end-group $flags -lpthread
pages="$work/pages"
g++ -std=c++20 -O2 -fPIC -I"$root" "$root/bench/tiff_copy_tool.cpp" -o "$pages" \
  "$b/imagefiles/libimagefiles.a" "$b/settings/libsettings.a" "$b/platform/libplatform.a" \
  "$b/resources/libresources.a" $(pkg-config --cflags --libs Qt6Gui Qt6Core lept libtiff-4 libjpeg zlib) -lpthread
"$pages" page1 "$work/a0.tif"
"$pages" page24 "$work/a1.tif"
"$tool" pages "$work/a3x50.tif" 50
"$tool" pages "$work/a3x10.tif" 10

. "$(dirname "$0")/measure.sh"

row() {  # label ours-cmd... -- peer-cmd...
  local label=$1; shift
  measure_pair 3 "$@"
  printf '%-24s %7s %7s %6sx %9s %9s\n' "$label" "$wt" "$tp" "$(ratio "$wt" "$tp")" "$wm" "$mp"
}

echo "A0 1 bit: $(( 13244 / 8 * 18724 / 1024 )) kB packed; A1 24 bit: $(( 7016 * 3 * 9933 / 1024 )) kB"
printf '%-24s %7s %7s %7s %9s %9s\n' case "work s" "peer s" work/p "work kB" "peer kB"
row "A0 1-bit open+paint" "$tool" open "$work/a0.tif" -- tiffcp -c none "$work/a0.tif" "$work/p1.tif"
row "A1 24-bit open+paint" "$tool" open "$work/a1.tif" -- tiffcp -c none "$work/a1.tif" "$work/p24.tif"
row "50 A3 thumbnails" "$tool" thumbs "$work/a3x50.tif" -- tiffcp -c none "$work/a3x50.tif" "$work/p50.tif"
row "10 A3 thumbnails" "$tool" thumbs "$work/a3x10.tif" -- tiffcp -c none "$work/a3x10.tif" "$work/p10.tif"
echo
echo "Repaints of a 1920 x 1080 canvas, A0 1 bit:"
"$tool" paint "$work/a0.tif"
echo "Repaints of a 1920 x 1080 canvas, A1 24 bit:"
"$tool" paint "$work/a1.tif"
