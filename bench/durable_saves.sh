#!/usr/bin/env bash
# What the syncs that make a saved page last through a power cut cost a page: whole scans
# through the simulated scanner and the per-page workflow (bench/page_workflow.cpp), once as
# built and once with the system's sync calls made to return at once (bench/nosync_preload.c,
# preloaded), into single-page TIFF and PDF files and one growing multi-page TIFF and PDF.
#   50 JIS A0 sheets at 400 dpi in 1 bit, Group 4; 10 JIS A1 sheets at 300 dpi in full colour.
# Reports the mean filing time of a page (the save, the log row) without and with the syncs and
# their ratio, the whole run's time without and with them, and what the syncs add to a page of
# the run; each figure the median over DURABLE_BENCH_ROUNDS rounds (3 unless set). The
# simulated scanner gives its sheets as fast as they are taken, so the ratios are those of the
# filing alone; a real sheet takes seconds to read. The output folder is on the volume of
# TMPDIR (/tmp unless set): run it where the scans of a real run go.
# Target: the syncs add at most a few milliseconds to a 1-bit page (an A0 drawing in Group 4);
# a colour page costs at most the time the disk takes to write it.
# Usage: bench/durable_saves.sh  (after scripts/build.sh has built build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
b="$root/build"
[ -f "$b/scan/libscan.a" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }

source "$root/bench/scanbench.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/durable-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
scanbench_folder "$work"
scanbench_build "$root/bench/page_workflow.cpp" "$work/page_workflow"
gcc -O2 -shared -fPIC "$root/bench/nosync_preload.c" -o "$work/nosync.so"

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" <<<"$2"; }
rounds=${DURABLE_BENCH_ROUNDS:-3}
printf '%-36s %6s %10s %10s %10s %8s %8s %12s\n' run pages "filing ms" "+ syncs" "ratio" "run s" "+ syncs" "ms/page more"
series() {  # label colorMode sheets width length dpi compression
  local label=$1; shift
  for mode in single singlepdf multitiff multipdf; do
    local results="$work/results.txt"
    : >"$results"
    for ((round = 1; round <= rounds; ++round)); do
      for sync in 0 1; do
        rm -rf "$work/out"
        local out
        if ((sync)); then
          out=$("$work/page_workflow" "$@" "$mode" "$work/out") || echo "$label $mode: not every page was filed" >&2
        else
          out=$(LD_PRELOAD="$work/nosync.so" "$work/page_workflow" "$@" "$mode" "$work/out") || echo "$label $mode: not every page was filed" >&2
        fi
        echo "$sync $(field pages "$out") $(field filemean "$out") $(field seconds "$out")" >>"$results"
      done
      sync  # what one round left in the page cache does not slow the next
    done
    awk -v l="$label, $mode" '
      function median(a, n,   i, j, t) {
        for (i = 2; i <= n; ++i) for (j = i; j > 1 && a[j - 1] > a[j]; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
      }
      { n[$1]++; pages = $2; f[$1, n[$1]] = $3 * 1000; s[$1, n[$1]] = $4 }
      END {
        for (k = 0; k <= 1; ++k) {
          for (r = 1; r <= n[k]; ++r) { a[r] = f[k, r]; b[r] = s[k, r] }
          fm[k] = median(a, n[k]); sm[k] = median(b, n[k])
        }
        printf "%-36s %6d %10.2f %10.2f %9.2fx %8.2f %8.2f %12.1f\n", l, pages, fm[0], fm[1], (fm[0] > 0 ? fm[1] / fm[0] : 0),
               sm[0], sm[1], (pages > 0 ? 1000 * (sm[1] - sm[0]) / pages : 0)
      }' "$results"
  done
}
series "A0 400 dpi 1 bit, G4" 0 50 841 1189 400 5
series "A1 300 dpi full colour" 5 10 594 841 300 0
