#!/usr/bin/env bash
# What putting a conversion's result on the disk costs a long document. The same Group 4 page
# (A4 at 200 dpi, drawing-like) 1,024 times, side by side in one run:
#   /c0 of the 1,024-page XDW to TIFF and /c2 of the 1,024-page TIFF to XDW with the installed
#   `Pellaro6`, each against `tiffcp` of the same 1,024 TIFF pages; and the same conversions with
#   the system's sync calls made to return at once (bench/nosync_preload.c), to show the syncs'
#   own share. Each result is synced once before it takes its name.
# Target: a conversion takes at most about a third more than tiffcp on the same pages (<= 1.33x).
# Each figure is the best of three runs (elapsed time, so a busy machine shows in it). The files
# are on the volume of TMPDIR (/tmp unless set).
# Usage: bench/xdw_durable.sh  (after scripts/build.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
b="$root/build"
work=$(mktemp -d "${TMPDIR:-/tmp}/xdw-durable.XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$root/bench/installed_program.sh"
. "$root/bench/measure.sh"
gcc -O2 -shared -fPIC "$root/bench/nosync_preload.c" -o "$work/nosync.so"

pages=1024
"$tool" page "$work/page.tif" 1654 2339 200
inputs=()
for ((i = 0; i < pages; i++)); do inputs+=("$work/page.tif"); done
tiffcp "${inputs[@]}" "$work/p.tif"
(cd "$work" && "$program" /c2 p.tif /d:x.xdw >/dev/null)
echo "page: $(( $(stat -c %s "$work/page.tif") / 1024 )) kB; $pages pages: TIFF $(( $(stat -c %s "$work/p.tif") / 1024 )) kB, XDW $(( $(stat -c %s "$work/x.xdw") / 1024 )) kB"

# convert PRELOAD SWITCH IN OUT: best seconds of the installed program's conversion (a small
# file is at the destination before each run, which the conversion replaces).
convert() {
  local preload=$1 switch=$2 in=$3 out=$4
  read -r t _ _ _ < <(measure 3 bash -c "cd '$work' && echo old >'$out' && LD_PRELOAD='$preload' '$program' $switch '$in' '/d:$out'")
  echo "$t"
}
read -r tp _ _ _ < <(measure 3 tiffcp "$work/p.tif" "$work/copy.tif")

printf '%-26s %10s %12s %14s %10s\n' case "seconds" "tiffcp s" "ratio" "no syncs s"
for c in "/c0 XDW to TIFF:/c0:x.xdw:t.tif" "/c2 TIFF to XDW:/c2:p.tif:y.xdw"; do
  IFS=: read -r name switch in out <<<"$c"
  t=$(convert "" "$switch" "$in" "$out")
  n=$(convert "$work/nosync.so" "$switch" "$in" "$out")
  printf '%-26s %10s %12s %13sx %10s\n' "$name" "$t" "$tp" "$(ratio "$t" "$tp")" "$n"
done
echo "target: ratio <= 1.33"
