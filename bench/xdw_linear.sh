#!/usr/bin/env bash
# XDW documents of many pages cost the same per page as short ones. With the same Group 4 page
# (A4 at 200 dpi, drawing-like) 100 and 1,200 times in one file, the installed `Pellaro6`:
#   /c2 TIFF to XDW, /c0 XDW to TIFF, /c1 XDW to PDF: seconds at 100 and at 1,200 pages and
#     the time per page at 1,200 over the time per page at 100 (target <= 1.3);
#   /c0 of the 1,200-page XDW against tiffcp of the same pages, side by side in one run;
#   the image editor's open of a 300-page XDW against the open of the same pages as a TIFF.
# Each figure is the best of three runs (elapsed time, so a busy machine shows in it).
# Usage: bench/xdw_linear.sh  (after scripts/build.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
b="$root/build"
work=$(mktemp -d /tmp/xdw-linear.XXXXXX)
trap 'rm -rf "$work"' EXIT
. "$root/bench/installed_program.sh"
. "$root/bench/measure.sh"
. "$root/bench/xdw_opener.sh"

"$tool" page "$work/page.tif" 1654 2339 200
for n in 100 300 1200; do
  inputs=()
  for ((i = 0; i < n; i++)); do inputs+=("$work/page.tif"); done
  tiffcp "${inputs[@]}" "$work/p$n.tif"
done
echo "page: $(( $(stat -c %s "$work/page.tif") / 1024 )) kB; 1,200 pages: $(( $(stat -c %s "$work/p1200.tif") / 1024 )) kB"

# convert RUNS SWITCH IN OUT: best seconds of the installed program's conversion.
convert() {
  local runs=$1 switch=$2 in=$3 out=$4
  read -r t _ _ _ < <(measure "$runs" bash -c "cd '$work' && rm -f '$out' && '$program' $switch '$in' '/d:$out'")
  [ -f "$work/$out" ] || { echo "$switch $in gave no $out" >&2; exit 1; }
  echo "$t"
}
perpage() { awk -v a="$1" -v n="$2" 'BEGIN { printf "%.4f", a / n }'; }

printf '%-22s %9s %9s %11s %11s %7s\n' case "100 s" "1200 s" "100 s/page" "1200 s/page" ratio
row() {
  local name=$1 a=$2 c=$3
  printf '%-22s %9s %9s %11s %11s %7s\n' "$name" "$a" "$c" "$(perpage "$a" 100)" "$(perpage "$c" 1200)" \
    "$(ratio "$(perpage "$c" 1200)" "$(perpage "$a" 100)")"
}
a=$(convert 3 /c2 p100.tif x100.xdw); c=$(convert 3 /c2 p1200.tif x1200.xdw)
row "/c2 TIFF to XDW" "$a" "$c"
convert 1 /c2 p300.tif x300.xdw >/dev/null
a=$(convert 3 /c0 x100.xdw t100.tif); c=$(convert 3 /c0 x1200.xdw t1200.tif)
row "/c0 XDW to TIFF" "$a" "$c"
c0=$c
a=$(convert 3 /c1 x100.xdw d100.pdf); c=$(convert 3 /c1 x1200.xdw d1200.pdf)
row "/c1 XDW to PDF" "$a" "$c"
echo "target: ratio <= 1.3"

read -r tp _ _ _ < <(measure 3 tiffcp "$work/p1200.tif" "$work/copy.tif")
printf '/c0 of 1,200 pages %ss, tiffcp of the same pages %ss: %sx\n' "$c0" "$tp" "$(ratio "$c0" "$tp")"

read -r _ _ wx _ < <(measure 3 "$opener" "$work/x300.xdw")
read -r _ _ wt _ < <(measure 3 "$opener" "$work/p300.tif")
printf 'editor open of 300 pages: XDW %ss, the same TIFF %ss: %sx\n' "$wx" "$wt" "$(ratio "$wx" "$wt")"
