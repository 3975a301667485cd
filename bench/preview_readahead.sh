#!/usr/bin/env bash
# Scan preview benchmark: whole scans with every page shown in the real preview dialog
# (offscreen) and an operator who holds the GUI thread for a fixed delay before saving each page.
#   20 JIS A0 sheets at 400 dpi in 1 bit (G4), 5 JIS A1 sheets at 300 dpi in full colour.
# Reports the median time from a page being handed over to its being shown against preparing it
# in the dialog alone (target <= 1.2 x), the read-ahead rate against the same sheets' transfer-
# only rate of bench/scan_transfer (target >= 90 %), and the peak memory against the packed
# 1-bit A0 page (target < 3 x).
# Usage: bench/preview_readahead.sh  (after ./test.sh or scripts/build.sh has built build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
b="$root/build"
[ -f "$b/scanui/libscanui.a" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }

work=$(mktemp -d /tmp/preview-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export PELLARO6_PROFILE_ROOT="$work/profile"
export XDG_DATA_HOME="$work/data"
export TMPDIR="$work"
export QT_QPA_PLATFORM=offscreen
# An installation whose tools folder holds the re-encoding program that was built (colour pages).
mkdir -p "$work/install/tools"
ln -s "$b/bin/qz3conv" "$work/install/tools/qz3conv"
export PAGE_BENCH_INSTALL="$work/install"

libs=(-Wl,--start-group "$b/scanui/libscanui.a" "$b/viewer/libviewer.a" "$b/controls/libcontrols.a"
      "$b/docview/libdocview.a" "$b/helper/libhelper.a" "$b/imagefiles/gui/libimagefiles_gui.a" "$b/scan/libscan.a" "$b/imagefiles/libimagefiles.a"
      "$b/settings/libsettings.a" "$b/platform/libplatform.a" "$b/resources/libresources.a" -Wl,--end-group
      "$b/resources/CMakeFiles/resources_resources_1.dir/.rcc/qrc_pellaro_strings.cpp.o"
      -L"$b/bin" -lscannerdriver -Wl,-rpath,"$b/bin")
flags=$(pkg-config --cflags --libs Qt6Widgets Qt6Gui Qt6Core Qt6PrintSupport Qt6Network lept libtiff-4 libjpeg zlib)
g++ -std=c++20 -O2 -fPIC -I"$root" "$root/bench/preview_readahead.cpp" -o "$work/preview_readahead" "${libs[@]}" $flags -lpthread
g++ -std=c++20 -O2 -fPIC -I"$root" "$root/bench/scan_transfer.cpp" -o "$work/scan_transfer" "${libs[@]}" $flags -lpthread

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" <<<"$2"; }
printf '%-30s %6s %10s %10s %8s %10s %10s %8s %9s\n' run pages "shown s" "alone s" ratio "ahead/s" "xfer/s" "vs xfer" "peak MB"
series() {  # label colorMode sheets width length dpi compression delayMs packedMB
  local label=$1 packed=$9
  local xfer out
  xfer=$("$work/scan_transfer" "$2" "$3" "$4" "$5" "$6" "$7")
  rm -rf "$work/out"
  out=$("$work/preview_readahead" "$2" "$3" "$4" "$5" "$6" "$7" "$8" "$work/out") || echo "$label: not every page was saved" >&2
  awk -v l="$label" -v p="$(field pages "$out")" -v sm="$(field show_median "$out")" -v am="$(field alone_median "$out")" \
      -v n="$(field readahead "$out")" -v span="$(field readspan "$out")" -v xp="$(field pages "$xfer")" \
      -v xs="$(field seconds "$xfer")" -v pk="$(field peak_kib "$out")" -v packed="$packed" 'BEGIN {
    ahead = span > 0 ? n / span : 0; x = xp / xs
    printf "%-30s %6d %10.3f %10.3f %8.2f %10.2f %10.2f %7.0f%% %9.1f", l, p, sm, am, (am > 0 ? sm / am : 0), ahead, x, 100 * ahead / x, pk / 1024
    if (packed > 0) printf "  (%.1f x the packed page)", pk / 1024 / packed
    printf "\n" }'
}
# The packed A0 page at 400 dpi: 13244 x 18724 pixels at 1 bit.
series "A0 400 dpi 1 bit, G4" 0 20 841 1189 400 5 3000 29.6
series "A1 300 dpi full colour" 5 5 594 841 300 0 3000 0
