#!/usr/bin/env bash
# Image editor thumbnail list, side by side with tiffcp in one run, on a 50-page A0 400 dpi
# 1-bit Group 4 file (13244 x 18724 per page):
#   the thumbnails of the first screen (a 1080-pixel list of 128-pixel cells) against
#     tiffcp -c none decoding those pages (target 2 x);
#   the thumbnails of every page, the list scrolled screen by screen, against tiffcp -c none
#     of the whole file (target 2 x);
#   the memory the run added: target 64 MB + one packed page.
# Usage: bench/editor_thumbs.sh  (after ./test.sh or scripts/build.sh has built build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
b="$root/build"
[ -f "$b/editor/libeditor.a" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }

work=$(mktemp -d /tmp/editor-thumbs.XXXXXX)
trap 'rm -rf "$work"' EXIT
export PELLARO6_PROFILE_ROOT="$work/profile" TMPDIR="$work" QT_QPA_PLATFORM=offscreen

libs=("$b/editor/libeditor.a" "$b/viewer/libviewer.a" "$b/controls/libcontrols.a" "$b/docview/libdocview.a"
      "$b/helper/libhelper.a" "$b/imagefiles/gui/libimagefiles_gui.a" "$b/imagefiles/libimagefiles.a"
      "$b/settings/libsettings.a" "$b/platform/libplatform.a" "$b/resources/libresources.a")
flags=$(pkg-config --cflags --libs Qt6Widgets Qt6Gui Qt6Core Qt6PrintSupport Qt6Network lept libtiff-4 libjpeg zlib)
tool="$work/tool"
g++ -std=c++20 -O2 -fPIC -I"$root" "$root/bench/editor_thumbs_tool.cpp" -o "$tool" \
  -Wl,--start-group "${libs[@]}" -Wl,--end-group $flags -lpthread -ldl
# The A0 page comes from the copy benchmark's generator; the file holds it 50 times.
pages="$work/pages"
g++ -std=c++20 -O2 -fPIC -I"$root" "$root/bench/tiff_copy_tool.cpp" -o "$pages" \
  "$b/imagefiles/libimagefiles.a" "$b/settings/libsettings.a" "$b/platform/libplatform.a" \
  "$b/resources/libresources.a" $(pkg-config --cflags --libs Qt6Gui Qt6Core lept libtiff-4 libjpeg zlib) -lpthread
"$pages" page1 "$work/a0.tif"
inputs=()
for ((i = 0; i < 50; i++)); do inputs+=("$work/a0.tif"); done
tiffcp "${inputs[@]}" "$work/a0x50.tif"

. "$(dirname "$0")/measure.sh"

packed=$(( 13244 / 8 * 18724 / 1024 ))
echo "A0 1 bit: $packed kB packed; 50 pages: $(( $(stat -c %s "$work/a0x50.tif") / 1024 )) kB on disk"
cells=$("$tool" first "$work/a0x50.tif" 2>/dev/null | awk '/^cells/ { print $2 }')
dirs=$(seq -s, 0 $(( cells - 1 )))
printf '%-26s %7s %7s %7s %9s\n' case "work s" "peer s" work/p "added kB"
measure_pair 3 "$tool" first "$work/a0x50.tif" -- tiffcp -c none "$work/a0x50.tif,$dirs" "$work/first.tif"
printf '%-26s %7s %7s %6sx %9s\n' "first screen ($cells cells)" "$wt" "$tp" "$(ratio "$wt" "$tp")" "$wm"
measure_pair 1 "$tool" all "$work/a0x50.tif" -- tiffcp -c none "$work/a0x50.tif" "$work/all.tif"
printf '%-26s %7s %7s %6sx %9s\n' "every page (50)" "$wt" "$tp" "$(ratio "$wt" "$tp")" "$wm"
echo "memory target: $(( 64 * 1024 + packed )) kB added"
