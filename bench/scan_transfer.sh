#!/usr/bin/env bash
# Scan transfer benchmark: whole scans through the simulated scanner into page files.
#   20 JIS A0 sheets at 400 dpi in 1 bit, and 5 JIS A1 sheets at 300 dpi in full colour,
# each timed in one process, next to `dd` writing the same number of bytes in one run.
# Reports pages per second, MB/s written, the ratio to dd and the peak memory.
# Targets: at least 70 % of dd's rate for uncompressed 1-bit pages; peak memory below 64 MB
# plus one read block (1 MiB) for 1-bit pages: a page is never held whole in memory.
# Usage: bench/scan_transfer.sh  (after ./test.sh or scripts/build.sh has built build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
b="$root/build"
[ -f "$b/scan/libscan.a" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }

work=$(mktemp -d /tmp/scan-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export PELLARO6_PROFILE_ROOT="$work/profile"
export XDG_DATA_HOME="$work/data"
export TMPDIR="$work"

tool="$work/scan_transfer"
g++ -std=c++20 -O2 -fPIC -I"$root" "$root/bench/scan_transfer.cpp" -o "$tool" \
  "$b/scan/libscan.a" "$b/imagefiles/libimagefiles.a" "$b/settings/libsettings.a" \
  "$b/platform/libplatform.a" "$b/resources/libresources.a" \
  -L"$b/bin" -lscannerdriver -Wl,-rpath,"$b/bin" \
  $(pkg-config --cflags --libs Qt6Core Qt6Gui lept libtiff-4 libjpeg zlib) -lpthread

now() { date +%s.%N; }
printf '%-34s %6s %8s %10s %9s %9s %7s %10s\n' run pages seconds "pages/s" "MB" "MB/s" "vs dd" "peak MB"
run() {  # label colorMode sheets width length dpi compression [driver]
  local out
  out=$("$tool" "${@:2}") || echo "$1: not every page was written" >&2
  local pages bytes secs peak
  pages=$(sed -n 's/.*pages=\([0-9]*\).*/\1/p' <<<"$out")
  bytes=$(sed -n 's/.*bytes=\([0-9]*\).*/\1/p' <<<"$out")
  secs=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$out")
  peak=$(sed -n 's/.*peak_kib=\([0-9]*\).*/\1/p' <<<"$out")
  # dd writes the same bytes, in one run, to the same disk.
  local mib=$(( (bytes + 1048575) / 1048576 ))
  local t0 t1
  t0=$(now)
  dd if=/dev/zero of="$work/dd.out" bs=1M count="$mib" status=none
  t1=$(now)
  rm -f "$work/dd.out"
  awk -v l="$1" -v p="$pages" -v s="$secs" -v by="$bytes" -v d0="$t0" -v d1="$t1" -v pk="$peak" 'BEGIN {
    mb = by / 1048576; rate = mb / s; ddrate = mb / (d1 - d0);
    printf "%-34s %6d %8.2f %10.2f %9.1f %9.1f %6.0f%% %10.1f\n", l, p, s, p / s, mb, rate, 100 * rate / ddrate, pk / 1024 }'
}
run "A0 400 dpi 1 bit, device only" 0 20 841 1189 400 0 driver
run "A0 400 dpi 1 bit, uncompressed" 0 20 841 1189 400 0
run "A0 400 dpi 1 bit, G4" 0 20 841 1189 400 5
run "A1 300 dpi full colour, device only" 5 5 594 841 300 0 driver
run "A1 300 dpi full colour" 5 5 594 841 300 0
