#!/usr/bin/env bash
# Filing a page into a growing multi-page TIFF in place: the cost of one append must not grow
# with the pages already in the file, and a large colour page of many strips goes across at
# the speed of a file copy.
#   a small Group 4 page filed 104 times: the appends that make pages 5, 50 and 100;
#   an A1 page at 300 dpi in 24 bit, one row a strip (209 MB), filed behind a one-page file.
# Target: page 50 (and 100) filed in <= 1.5 x the time of page 5.
# Usage: bench/tiff_append.sh  (after ./test.sh or scripts/build.sh has built build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
b="$root/build"
[ -f "$b/imagefiles/libimagefiles.a" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }

work=$(mktemp -d /tmp/tiff-append-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export PELLARO6_PROFILE_ROOT="$work/profile" TMPDIR="$work"

tool="$work/tool"
g++ -std=c++20 -O2 -fPIC -I"$root" "$root/bench/tiff_append_tool.cpp" -o "$tool" \
  "$b/imagefiles/libimagefiles.a" "$b/settings/libsettings.a" "$b/platform/libplatform.a" \
  "$b/resources/libresources.a" $(pkg-config --cflags --libs Qt6Gui Qt6Core lept libtiff-4 libjpeg zlib) -lpthread
"$tool" g4 "$work"
"$tool" rgb "$work"
