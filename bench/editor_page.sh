#!/usr/bin/env bash
# Image editor benchmark, side by side with tiffcp in one run:
#   an A0 page at 400 dpi in 1 bit, Group 4 (13244 x 18724): open to the first paint of a
#     1920 x 1080 page view against tiffcp -c none of it (target 1.5 x), and the peak memory
#     against the packed page (target 2 x the page + 64 MB);
#   frames of that view at fit, 10 % and 100 % and one scroll step (target one 60 Hz frame,
#     16.7 ms, once the zoom's tiles are made);
#   in a 50-page A3 file: one page turned and committed (target 0.5 x tiffcp of the file), then
#     Save (target 1.5 x tiffcp of the file).
# Usage: bench/editor_page.sh  (after ./test.sh or scripts/build.sh has built build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
b="$root/build"
[ -f "$b/editor/libeditor.a" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }

work=$(mktemp -d /tmp/editor-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export PELLARO6_PROFILE_ROOT="$work/profile" TMPDIR="$work" QT_QPA_PLATFORM=offscreen

libs=("$b/editor/libeditor.a" "$b/viewer/libviewer.a" "$b/controls/libcontrols.a" "$b/docview/libdocview.a"
      "$b/helper/libhelper.a" "$b/imagefiles/gui/libimagefiles_gui.a" "$b/imagefiles/libimagefiles.a" "$b/settings/libsettings.a" "$b/platform/libplatform.a"
      "$b/resources/libresources.a")
flags=$(pkg-config --cflags --libs Qt6Widgets Qt6PrintSupport Qt6Gui Qt6Core Qt6Network lept libtiff-4 libjpeg zlib)
tool="$work/tool"
g++ -std=c++20 -O2 -fPIC -I"$root" "$root/bench/editor_page_tool.cpp" -o "$tool" \
  -Wl,--start-group "${libs[@]}" -Wl,--end-group $flags -lpthread -ldl
# The sample files come from the other benchmarks' generators.
pages="$work/pages"
g++ -std=c++20 -O2 -fPIC -I"$root" "$root/bench/tiff_copy_tool.cpp" -o "$pages" \
  "$b/imagefiles/libimagefiles.a" "$b/settings/libsettings.a" "$b/platform/libplatform.a" \
  "$b/resources/libresources.a" $(pkg-config --cflags --libs Qt6Gui Qt6Core lept libtiff-4 libjpeg zlib) -lpthread
"$pages" page1 "$work/a0.tif"
canvas="$work/canvas"
g++ -std=c++20 -O2 -fPIC -I"$root" "$root/bench/viewer_canvas_tool.cpp" -o "$canvas" \
  -Wl,--start-group "${libs[@]}" -Wl,--end-group $flags -lpthread -ldl
"$canvas" pages "$work/a3x50.tif" 50

. "$(dirname "$0")/measure.sh"

echo "A0 1 bit: $(( 13244 / 8 * 18724 / 1024 )) kB packed"
printf '%-24s %7s %7s %7s %9s %9s\n' case "work s" "peer s" work/p "work kB" "peer kB"
measure_pair 3 "$tool" open "$work/a0.tif" -- tiffcp -c none "$work/a0.tif" "$work/p1.tif"
printf '%-24s %7s %7s %6sx %9s %9s\n' "A0 open to first paint" "$wt" "$tp" "$(ratio "$wt" "$tp")" "$wm" "$mp"
cp "$work/a3x50.tif" "$work/edit.tif"
edit=$("$tool" edit "$work/edit.tif" 25 2>"$work/err" | awk '/^edit/ { print $2 }')
read -r _ save _ < <(grep '^work ' "$work/err")
read -r tp _ _ _ < <(measure 3 tiffcp "$work/a3x50.tif" "$work/copy50.tif")
printf '%-24s %7s %7s %6sx\n' "50 pages: edit commit" "$edit" "$tp" "$(ratio "$edit" "$tp")"
printf '%-24s %7s %7s %6sx\n' "50 pages: Save" "$save" "$tp" "$(ratio "$save" "$tp")"
echo
echo "Frames of a 1920 x 1080 page view, A0 1 bit:"
"$tool" paint "$work/a0.tif"
