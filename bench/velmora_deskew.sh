#!/usr/bin/env bash
# DESKEW benchmark: velmora against ImageMagick's `convert -deskew 40%` on the same generated
# 1-bit pages (A2 at 300 dpi turned by known angles between -4.9 and +4.9 degrees, and an A0 page
# at 400 dpi), each timed as a whole process, side by side in one run; then velmora on the A0
# page against a program that only reads the page and runs Leptonica's skew search (best of 5
# whole-process runs each, with peak memory).
# Targets: velmora's decoded angle within 0.05 degrees of the truth; velmora at least 50 x faster
# than ImageMagick; velmora within 1.2 x of reading the page and searching it.
# Usage: bench/velmora_deskew.sh  (after ./test.sh or scripts/build.sh has built build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/bin"
[ -x "$bin/velmora" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }

# Debian's ImageMagick, for this benchmark only.
im=/usr/bin/convert
if [ ! -x "$im" ]; then
  apt-get install -y -q imagemagick >/dev/null 2>&1 || { apt-get update -q >/dev/null && apt-get install -y -q imagemagick >/dev/null; }
fi

work=$(mktemp -d /tmp/velmora-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export PELLARO6_PROFILE_ROOT="$work/profile"
# ImageMagick's default policy refuses pages over 16K pixels high (an A0 page at 400 dpi).
mkdir -p "$work/magick"
cat > "$work/magick/policy.xml" <<'XML'
<policymap>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="64KP"/>
  <policy domain="resource" name="area" value="1GP"/>
  <policy domain="resource" name="memory" value="4GiB"/>
  <policy domain="resource" name="disk" value="8GiB"/>
</policymap>
XML
export MAGICK_CONFIGURE_PATH="$work/magick"

tool="$work/pages"
g++ -std=c++20 -O2 -fPIC -I"$root" "$root/bench/velmora_deskew_pages.cpp" -o "$tool" \
  "$root/build/helper/libhelper.a" "$root/build/platform/libplatform.a" \
  $(pkg-config --cflags --libs Qt6Core lept)
"$tool" register "$bin/velmorabasic.so"

now() { date +%s.%N; }

printf '%-22s %9s %9s %8s %9s %9s %8s\n' page truth velmora error "vlm s" "IM s" ratio
total_v=0; total_m=0; worst=0
run_page() {  # name width height dpi angle
  local page="$work/$1.tif"
  "$tool" page "$page" "$2" "$3" "$4" "$5"
  local t0 t1 t2 out code angle im_angle
  t0=$(now)
  out=$("$bin/velmora" "$page" DESKEW || true)
  t1=$(now)
  im_angle=$("$im" "$page" -deskew 40% -format '%[deskew:angle]' info: 2>/dev/null || echo failed)
  t2=$(now)
  code=$(printf '%s\n' "$out" | sed -n 's/^nRetCode=//p' | tail -1)
  angle=$(awk -v c="$code" 'BEGIN { if (c >= 500 && c <= 1500) printf "%.2f", (c - 1000) / 100; else print "none" }')
  local tv tm err
  tv=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
  tm=$(awk -v a="$t1" -v b="$t2" 'BEGIN { printf "%.3f", b - a }')
  err=$(awk -v a="$angle" -v t="$5" 'BEGIN { if (a == "none") print "n/a"; else { e = a - t; if (e < 0) e = -e; printf "%.3f", e } }')
  printf '%-22s %9s %9s %8s %9s %9s %7.1fx   (ImageMagick angle %s)\n' "$1" "$5" "$angle" "$err" "$tv" "$tm" \
    "$(awk -v v="$tv" -v m="$tm" 'BEGIN { print m / v }')" "$im_angle"
  total_v=$(awk -v a="$total_v" -v b="$tv" 'BEGIN { print a + b }')
  total_m=$(awk -v a="$total_m" -v b="$tm" 'BEGIN { print a + b }')
  worst=$(awk -v w="$worst" -v e="$err" 'BEGIN { if (e == "n/a") e = 99; print (e > w ? e : w) }')
  [ "${keep:-0}" = 1 ] || rm -f "$page"
}

for a in -4.9 -3.7 -2.5 -1.3 -0.4 0.6 1.8 3.1 4.2 4.9; do
  run_page "A2-300dpi_$a" 4961 7016 300 "$a"
done
keep=1 run_page "A0-400dpi_2.7" 13244 18740 400 2.7

echo
awk -v v="$total_v" -v m="$total_m" -v w="$worst" 'BEGIN {
  printf "total: velmora %.2f s, ImageMagick %.2f s, ImageMagick / velmora = %.1f x; worst angle error %.3f degrees\n", v, m, m / v, w }'

# The A0 page once more: velmora against reading it and running the search alone.
. "$root/bench/measure.sh"
a0="$work/A0-400dpi_2.7.tif"
# velmora's exit status carries the angle's low bits: both run under the same shell, which ends 0.
measure_pair 5 bash -c '"$@"; exit 0' _ "$bin/velmora" "$a0" DESKEW -- bash -c '"$@"; exit 0' _ "$tool" search "$a0"
echo
printf 'A0 400 dpi DESKEW: velmora %s s %s kB, read + search %s s %s kB, velmora / (read + search) = %sx\n' \
  "$to" "$mo" "$tp" "$mp" "$(ratio "$to" "$tp")"
