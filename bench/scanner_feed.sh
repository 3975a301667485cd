#!/usr/bin/env bash
# Scanner feed benchmark: a JIS A0 drawing at 600 dpi in 1 bit, fed to the simulated scanner as
# a TIFF file (G4 in one strip, and uncompressed in strips of 64 rows) and read through the
# driver functions in 1 MiB blocks, next to the device's own generated drawing of the same size.
# Reports the page's bytes, the seconds, MB/s, the rate against the generated drawing's, and
# the peak memory of the feeding process.
# Target: a 1-bit sheet holds at most the packed page (A0 at 600 dpi: about 70 MB) plus one
# band; never a 32-bit copy (about 2.2 GB).
# Usage: bench/scanner_feed.sh  (after ./test.sh or scripts/build.sh has built build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
b="$root/build"
[ -f "$b/bin/libscannerdriver.so" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }

work=$(mktemp -d /tmp/feed-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
tool="$work/scanner_feed_tool"
g++ -std=c++20 -O2 -I"$root" "$root/bench/scanner_feed_tool.cpp" -o "$tool" \
  -L"$b/bin" -lscannerdriver -Wl,-rpath,"$b/bin" $(pkg-config --cflags --libs libtiff-4)

"$tool" write "$work/a0-g4.tif" g4 841 1189 600
"$tool" write "$work/a0-none.tif" none 841 1189 600
printf 'files: G4 %s MB, uncompressed %s MB\n' \
  "$(du -m "$work/a0-g4.tif" | cut -f1)" "$(du -m "$work/a0-none.tif" | cut -f1)"

printf '%-40s %9s %8s %8s %8s %9s\n' run "MB" seconds "MB/s" "vs gen" "peak MB"
base=""
run() {  # label sheet dpi
  local out bytes secs peak
  out=$("$tool" feed "$2" 841 1189 "$3")
  bytes=$(sed -n 's/.*bytes=\([0-9]*\).*/\1/p' <<<"$out")
  secs=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$out")
  peak=$(sed -n 's/.*peak_kib=\([0-9]*\).*/\1/p' <<<"$out")
  local rate
  rate=$(awk -v by="$bytes" -v s="$secs" 'BEGIN { printf "%.1f", by / 1048576 / s }')
  [ -n "$base" ] || base=$rate
  awk -v l="$1" -v by="$bytes" -v s="$secs" -v r="$rate" -v b0="$base" -v pk="$peak" 'BEGIN {
    printf "%-40s %9.1f %8.2f %8.1f %7.0f%% %9.1f\n", l, by / 1048576, s, r, 100 * r / b0, pk / 1024 }'
}
run "A0 600 dpi 1 bit, generated drawing" generated 600
run "A0 600 dpi 1 bit, TIFF G4 file" "$work/a0-g4.tif" 600
run "A0 600 dpi 1 bit, TIFF uncompressed" "$work/a0-none.tif" 600
run "A0 600 dpi G4 file scanned at 400 dpi" "$work/a0-g4.tif" 400
