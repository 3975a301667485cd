#!/usr/bin/env bash
# Image editor page structure and printing, side by side with tiffcp in one run, on a 50-page
# A0 file at 400 dpi, 1 bit, Group 4 (13244 x 18724 a page):
#   ten pages moved, and ten pages of another file inserted, each against tiffcp of the file
#     (target 1.5 x);
#   every page printed to a PDF file: the peak memory the print adds against the packed page
#     (target 2 x the page + 64 MB).
# Usage: bench/editor_pages.sh  (after ./test.sh or scripts/build.sh has built build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
b="$root/build"
[ -f "$b/editor/libeditor.a" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }

work=$(mktemp -d /tmp/editor-pages-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export PELLARO6_PROFILE_ROOT="$work/profile" TMPDIR="$work" QT_QPA_PLATFORM=offscreen

libs=("$b/editor/libeditor.a" "$b/viewer/libviewer.a" "$b/imagefiles/gui/libimagefiles_gui.a"
      "$b/controls/libcontrols.a" "$b/docview/libdocview.a" "$b/helper/libhelper.a" "$b/imagefiles/libimagefiles.a"
      "$b/settings/libsettings.a" "$b/platform/libplatform.a" "$b/resources/libresources.a")
flags=$(pkg-config --cflags --libs Qt6PrintSupport Qt6Widgets Qt6Gui Qt6Core lept libtiff-4 libjpeg zlib)
tool="$work/tool"
g++ -std=c++20 -O2 -fPIC -I"$root" "$root/bench/editor_pages_tool.cpp" -o "$tool" \
  -Wl,--start-group "${libs[@]}" -Wl,--end-group $flags -lpthread -ldl
# The A0 page comes from the TIFF copy benchmark's generator.
pages="$work/pages"
g++ -std=c++20 -O2 -fPIC -I"$root" "$root/bench/tiff_copy_tool.cpp" -o "$pages" \
  "$b/imagefiles/libimagefiles.a" "$b/settings/libsettings.a" "$b/platform/libplatform.a" \
  "$b/resources/libresources.a" $(pkg-config --cflags --libs Qt6Gui Qt6Core lept libtiff-4 libjpeg zlib) -lpthread
"$pages" page1 "$work/a0.tif"
"$tool" make "$work/a0.tif" "$work/a0x50.tif" 50
"$tool" make "$work/a0.tif" "$work/a0x10.tif" 10

. "$(dirname "$0")/measure.sh"

echo "A0 1 bit: $(( 13244 / 8 * 18724 / 1024 )) kB packed; 50 pages: $(( $(stat -c %s "$work/a0x50.tif") / 1024 )) kB"
read -r tp mp _ _ < <(measure 3 tiffcp "$work/a0x50.tif" "$work/copy.tif")
printf '%-26s %7s %7s %7s %9s\n' case "work s" "tiffcp" work/p "work kB"
for case in move insert; do
  args=("$work/a0x50.tif")
  [ "$case" = insert ] && args+=("$work/a0x10.tif")
  read -r _ _ wt wm < <(measure 3 "$tool" "$case" "${args[@]}")
  printf '%-26s %7s %7s %6sx %9s\n' "ten pages: $case" "$wt" "$tp" "$(ratio "$wt" "$tp")" "$wm"
done
read -r _ _ wt wm < <(measure 1 "$tool" print "$work/a0x50.tif" "$work/out.pdf")
packed=$(( 13244 / 8 * 18724 / 1024 ))
printf '%-26s %7s %7s %7s %9s  (target %d kB)\n' "print 50 pages to PDF" "$wt" "" "" "$wm" $(( 2 * packed + 65536 ))
pdfinfo "$work/out.pdf" | grep '^Pages'
