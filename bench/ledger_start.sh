#!/usr/bin/env bash
# What a start costs a record of the ledgers that ended runs left: a run makes N hidden
# temporaries, records each for later starts, says of every fourth that it took a name the user
# keeps, and ends as a killed run ends; the next start removes the other three of every four
# and the ledger. For 1,000 and 40,000 records: the start's time, its time per record and the
# memory it added, and the ratio of the cost per record at 40,000 to that at 1,000.
# Target: a ratio of at most 1.5 (the same cost per record at any length of a ledger).
# Then a ledger of 1,000 records that ends in a line of LEDGER_BENCH_DAMAGE_MB MiB (1024 unless
# set) without an end, as damage would leave it: the start reads it once, holds no more of the
# line than the longest record, and removes the ledger. Target: memory added under 16 MiB.
# Each figure is the best of LEDGER_BENCH_RUNS runs (3 unless set). The folders are on the
# volume of TMPDIR (/tmp unless set).
# Usage: bench/ledger_start.sh  (after scripts/build.sh has built build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
b="$root/build"
[ -f "$b/platform/libplatform.a" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ledger-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
tool="$work/tool"
g++ -std=c++20 -O2 -fPIC -I"$root" "$root/bench/ledger_start_tool.cpp" -o "$tool" \
  "$b/platform/libplatform.a" $(pkg-config --cflags --libs Qt6Core) -lpthread

runs=${LEDGER_BENCH_RUNS:-3}
printf '%-10s %10s %14s %10s\n' records "start s" "us per record" "KB added"
declare -A per
for n in 1000 40000; do
  best=""
  kb=0
  for ((r = 1; r <= runs; ++r)); do
    rm -rf "$work/d"
    mkdir -p "$work/d"
    "$tool" make "$work/d" "$n"
    line=$("$tool" start "$work/d" 2>&1 >/dev/null | grep '^work ')
    left=$(find "$work/d/items" -name '.page.*' | wc -l)
    [ "$left" -eq $((n / 4)) ] || { echo "the start left $left of $n temporaries (expected $((n / 4)))" >&2; exit 1; }
    [ -z "$(ls -A "$work/d/made")" ] || { echo "the start left a ledger" >&2; exit 1; }
    s=$(awk '{print $2}' <<<"$line")
    if [ -z "$best" ] || awk -v a="$s" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$s; kb=$(awk '{print $3}' <<<"$line"); fi
  done
  per[$n]=$(awk -v s="$best" -v n="$n" 'BEGIN { printf "%.3f", s * 1e6 / n }')
  printf '%-10s %10.3f %14s %10s\n' "$n" "$best" "${per[$n]}" "$kb"
done
awk -v a="${per[1000]}" -v b="${per[40000]}" 'BEGIN { printf "cost per record at 40,000 / at 1,000: %.2fx (target at most 1.5x)\n", (a > 0 ? b / a : 0) }'

mb=${LEDGER_BENCH_DAMAGE_MB:-1024}
rm -rf "$work/d"
mkdir -p "$work/d"
"$tool" make "$work/d" 1000
"$tool" damage "$work/d" "$mb"
line=$("$tool" start "$work/d" 2>&1 >/dev/null | grep '^work ')
[ -z "$(ls -A "$work/d/made")" ] || { echo "the start left the damaged ledger" >&2; exit 1; }
awk -v m="$mb" '{ printf "a ledger ending in a line of %d MiB without an end: start %.3f s, %d KB added (target under 16384 KB)\n", m, $2, $3 }' <<<"$line"
