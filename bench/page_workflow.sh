#!/usr/bin/env bash
# Per-page workflow benchmark: whole scans through the simulated scanner and the per-page
# workflow (no preview) into single-page TIFF files and one growing multi-page TIFF or PDF.
#   50 JIS A0 sheets at 400 dpi in 1 bit (G4 and uncompressed), 10 JIS A1 sheets at 300 dpi
#   in full colour.
# Beside each: the transfer-only rate (pages read into their files and dropped, as
# bench/scan_transfer) and the device's own rate (data read and dropped, no file).
# Reports pages per second, the ratio to transfer-only and to the device, the filing time of
# pages 5 and 50 (each the median of it and its two neighbours on either side), and the peak
# memory; each figure the median over PAGE_BENCH_ROUNDS rounds (3 unless set).
# Targets: >= 80 % of transfer-only; page 50 filed in <= 1.5 x the time of page 5;
# uncompressed 1-bit >= 70 % of the device's rate; 1-bit peak < 64 MB + one block (1 MiB).
# Usage: bench/page_workflow.sh  (after ./test.sh or scripts/build.sh has built build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
b="$root/build"
[ -f "$b/scan/libscan.a" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }

source "$root/bench/scanbench.sh"

work=$(mktemp -d /tmp/page-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
scanbench_folder "$work"
scanbench_build "$root/bench/page_workflow.cpp" "$work/page_workflow"
scanbench_build "$root/bench/scan_transfer.cpp" "$work/scan_transfer"

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" <<<"$2"; }
# The machine's other load moves single runs by 10 % and more: each series runs in rounds, every
# round measures the device, transfer-only and each mode once, and the figures are the medians
# over the rounds of each round's own ratios.
rounds=${PAGE_BENCH_ROUNDS:-3}
printf '%-44s %6s %8s %8s %9s %9s %9s %9s %8s\n' run pages seconds "pages/s" "vs xfer" "vs dev" "file 5" "file 50" "peak MB"
series() {  # label colorMode sheets width length dpi compression
  local label=$1; shift
  local results="$work/results.txt"
  : >"$results"
  for ((round = 1; round <= rounds; ++round)); do
    local dev
    dev=$("$work/scan_transfer" "$1" "$2" "$3" "$4" "$5" "$6" driver)
    echo "device $(field pages "$dev") $(field seconds "$dev") 0 0 0" >>"$results"
    for mode in transfer single multitiff multipdf; do
      rm -rf "$work/out"
      local out
      out=$("$work/page_workflow" "$@" "$mode" "$work/out") || echo "$label $mode: not every page was filed" >&2
      echo "$mode $(field pages "$out") $(field seconds "$out") $(field file5 "$out") $(field file50 "$out") $(field peak_kib "$out")" >>"$results"
    done
  done
  awk -v l="$label" -v modes="transfer single multitiff multipdf" '
    function median(a, n,   i, j, t) {
      for (i = 2; i <= n; ++i) for (j = i; j > 1 && a[j - 1] > a[j]; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    # Each round is one device line followed by one line per mode.
    $1 == "device" { ++round; dev[round] = $2 / $3; next }
    { rate[$1, round] = $2 / $3; pages[$1] = $2; secs[$1, round] = $3; f5[$1, round] = $4; f50[$1, round] = $5
      if ($6 > peak[$1]) peak[$1] = $6 }
    END {
      split(modes, m, " ")
      for (k = 1; k <= 4; ++k) {
        mode = m[k]
        for (r = 1; r <= round; ++r) {
          s[r] = secs[mode, r]; x[r] = 100 * rate[mode, r] / rate["transfer", r]; d[r] = 100 * rate[mode, r] / dev[r]
          a[r] = f5[mode, r]; b[r] = f50[mode, r]
        }
        sec = median(s, round)
        printf "%-44s %6d %8.2f %8.2f %8.0f%% %8.0f%% %8.3fs %8.3fs %8.1f\n", l ", " mode, pages[mode], sec, pages[mode] / sec,
               median(x, round), median(d, round), median(a, round), median(b, round), peak[mode] / 1024
      }
    }' "$results"
}
series "A0 400 dpi 1 bit, G4" 0 50 841 1189 400 5
series "A0 400 dpi 1 bit, uncompressed" 0 50 841 1189 400 0
series "A1 300 dpi full colour" 5 10 594 841 300 0
