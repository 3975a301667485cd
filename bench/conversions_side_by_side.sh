#!/usr/bin/env bash
# Conversions of one user side by side: `Pellaro6 /c1` of a 40-page TIFF (A2 at 200 dpi,
# Group 4) to PDF, once alone and twice at once into the same folder; each figure the best of
# three. Two at once share the machine but not a lock, so they take less than twice one.
# Target: two at once / one < 2 (on an otherwise idle machine with at least two cores).
# Usage: bench/conversions_side_by_side.sh  (after scripts/build.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
b="$root/build"
[ -f "$b/imagefiles/libimagefiles.a" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }
work=$(mktemp -d /tmp/side-by-side.XXXXXX)
trap 'rm -rf "$work"' EXIT
. "$root/bench/installed_program.sh"
"$tool" pages "$work/plan.tif" 40 3307 4677 200

# runs N: seconds for N conversions started together, until the last has ended.
runs() {
  local n=$1 pids=() start end
  rm -f "$work"/t*.pdf
  start=$(date +%s.%N)
  for ((i = 0; i < n; i++)); do
    (cd "$work" && "$program" /c1 plan.tif "/d:t$i.pdf" >/dev/null 2>&1) &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || { echo "a conversion failed" >&2; exit 1; }; done
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}
best() {  # best of three
  local n=$1 t b=""
  for _ in 1 2 3; do
    t=$(runs "$n")
    if [ -z "$b" ] || awk -v a="$t" -v c="$b" 'BEGIN { exit !(a < c) }'; then b=$t; fi
  done
  echo "$b"
}
one=$(best 1)
two=$(best 2)
printf 'one alone %ss, two at once %ss, ratio %s (target < 2)\n' "$one" "$two" \
  "$(awk -v a="$two" -v b="$one" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
