#!/usr/bin/env bash
# TIFF read-and-rewrite benchmark, side by side with tiffcp in one run:
#   an A0 page at 400 dpi in 1 bit, Group 4 (13244 x 18724): CTIFFUty::CopyPages and the
#     imaging layer's whole-page load and save against tiffcp -c g4;
#   an A1 page at 300 dpi in 24 bit, LZW (7016 x 9933): CTIFFUty::CopyPagesToLzw and the imaging
#     layer against tiffcp -c lzw:2.
# Each copy is a process of its own, timed (best of 3) with its peak memory; "work" is the copy
# inside our process and the memory it added.
# Targets: time within 1.2 x of tiffcp; peak memory of the 1-bit page under 3 x its packed size.
# Usage: bench/tiff_copy.sh  (after ./test.sh or scripts/build.sh has built build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
b="$root/build"
[ -f "$b/imagefiles/libimagefiles.a" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }

work=$(mktemp -d /tmp/tiff-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export PELLARO6_PROFILE_ROOT="$work/profile" TMPDIR="$work"

tool="$work/tool"
g++ -std=c++20 -O2 -fPIC -I"$root" "$root/bench/tiff_copy_tool.cpp" -o "$tool" \
  "$b/imagefiles/libimagefiles.a" "$b/settings/libsettings.a" "$b/platform/libplatform.a" \
  "$b/resources/libresources.a" $(pkg-config --cflags --libs Qt6Gui Qt6Core lept libtiff-4 libjpeg zlib) -lpthread
"$tool" page1 "$work/a0.tif"
"$tool" page24 "$work/a1.tif"

. "$(dirname "$0")/measure.sh"

row() {  # label ours-cmd... -- peer-cmd...
  local label=$1; shift
  measure_pair 3 "$@"
  printf '%-22s %7s %7s %7s %6sx %6sx %9s %9s %9s\n' "$label" "$wt" "$to" "$tp" "$(ratio "$wt" "$tp")" \
    "$(ratio "$to" "$tp")" "$wm" "$mo" "$mp"
}

packed=$(( (13244 + 7) / 8 * 18724 / 1024 ))
echo "A0 1 bit: $(stat -c %s "$work/a0.tif") bytes stored, ${packed} kB packed; A1 24 bit: $(stat -c %s "$work/a1.tif") bytes stored"
printf '%-22s %7s %7s %7s %7s %7s %9s %9s %9s\n' copy "work s" "proc s" "peer s" work/p proc/p "work kB" "proc kB" "peer kB"
row "A0 1-bit CopyPages" "$tool" g4 "$work/a0.tif" "$work/o1.tif" -- tiffcp -c g4 "$work/a0.tif" "$work/p1.tif"
row "A0 1-bit imaging layer" "$tool" img "$work/a0.tif" "$work/i1.tif" 29 -- tiffcp -c g4 "$work/a0.tif" "$work/p1.tif"
row "A1 24-bit CopyToLzw" "$tool" lzw "$work/a1.tif" "$work/o24.tif" -- tiffcp -c lzw:2 "$work/a1.tif" "$work/p24.tif"
row "A1 24-bit imaging layer" "$tool" img "$work/a1.tif" "$work/i24.tif" 17 -- tiffcp -c lzw:2 "$work/a1.tif" "$work/p24.tif"
for f in o1 i1 o24 i24; do
  ref=p1; [[ $f == *24 ]] && ref=p24
  tiffcmp -t "$work/$ref.tif" "$work/$f.tif" >/dev/null && echo "$f.tif: same pixels as tiffcp's copy" || echo "$f.tif: DIFFERS"
done
