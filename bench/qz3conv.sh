#!/usr/bin/env bash
# Re-encoding program benchmark: one JIS A1 page at 300 dpi in full colour (7016 x 9933, about
# 209 MB) as the scanner's page files hold it (one row per strip, uncompressed or PackBits),
# rewritten with each compression word. Each run is a process of its own, timed (best of 3)
# with its peak memory. With a second program given, it is measured beside the built one on
# the same pages (e.g. an earlier build).
# The per-page workflow needs the colour save well under the page's transfer time (about
# 0.45 s per A1 page here) to stay at >= 80 % of the transfer-only rate.
# Usage: bench/qz3conv.sh [OTHER_QZ3CONV]  (after ./test.sh or scripts/build.sh has built build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
b="$root/build"
[ -x "$b/bin/qz3conv" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }
other=${1:-}

work=$(mktemp -d /tmp/qz3conv-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O2 "$root/bench/qz3conv_page_tool.cpp" -o "$work/page" $(pkg-config --cflags --libs libtiff-4)
"$work/page" "$work/none.tif" 7016 9933 none
"$work/page" "$work/pb.tif" 7016 9933 packbits

. "$(dirname "$0")/measure.sh"

printf '%-28s %8s %9s %10s' run seconds "peak MB" "out MB"
[ -n "$other" ] && printf ' %10s %9s %7s' "other s" "other MB" ratio
echo
for src in none pb; do
  for word in NONE PB LZW JPEG; do
    read -r t m _ _ < <(measure 3 "$b/bin/qz3conv" "$work/$src.tif" "$work/out.tif" "$word" 60)
    size=$(stat -c %s "$work/out.tif")
    printf '%-28s %8s %9.1f %10.1f' "A1 colour $src -> $word" "$t" "$(awk -v k="$m" 'BEGIN{print k/1024}')" \
      "$(awk -v s="$size" 'BEGIN{print s/1048576}')"
    if [ -n "$other" ]; then
      read -r ot om _ _ < <(measure 3 "$other" "$work/$src.tif" "$work/other.tif" "$word" 60)
      printf ' %10s %9.1f %7s' "$ot" "$(awk -v k="$om" 'BEGIN{print k/1024}')" "$(ratio "$ot" "$t")"
    fi
    echo
  done
done
