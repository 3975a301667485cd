#!/usr/bin/env bash
# PDF benchmark, side by side in one run on an A0 page at 400 dpi in Group 4 (13244 x 18724):
#   TIFF to PDF: our writer against tiff2pdf;
#   PDF to TIFF: our reader's extraction of that PDF against pdfimages -all;
# and on multi-page TIFFs of 20, 40 and 80 A2 pages at 400 dpi in Group 4 (6614 x 9354):
#   `Pellaro6 /c1` (the command-line conversion, a whole program run) against tiff2pdf.
# Each conversion is a process of its own, timed (best of 5; of 3 for the multi-page files) with
# its peak memory.
# Targets: time within 1.5 x of the peer, peak memory within 2 x of the peer's; the multi-page
# conversion's time grows in proportion to the page count.
# Usage: bench/pdf_convert.sh  (after ./test.sh or scripts/build.sh has built build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
b="$root/build"
[ -f "$b/imagefiles/libimagefiles.a" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }

work=$(mktemp -d /tmp/pdf-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export PELLARO6_PROFILE_ROOT="$work/profile" TMPDIR="$work"

tool="$work/tool"
g++ -std=c++20 -O2 -fPIC -I"$root" "$root/bench/pdf_convert_tool.cpp" -o "$tool" \
  "$b/imagefiles/libimagefiles.a" "$b/settings/libsettings.a" "$b/platform/libplatform.a" \
  "$b/resources/libresources.a" $(pkg-config --cflags --libs Qt6Gui Qt6Core lept libtiff-4 libjpeg zlib) -lpthread
"$tool" page "$work/a0.tif" 13244 18724 400

. "$(dirname "$0")/measure.sh"

row() {  # label ours-cmd... -- peer-cmd...
  local label=$1; shift
  measure_pair 5 "$@"
  printf '%-12s %8s %8s %8s %6sx %6sx %9s %9s %9s %6sx %6sx\n' "$label" "$wt" "$to" "$tp" "$(ratio "$wt" "$tp")" \
    "$(ratio "$to" "$tp")" "$wm" "$mo" "$mp" "$(ratio "$wm" "$mp")" "$(ratio "$mo" "$mp")"
}

echo "A0 at 400 dpi, Group 4, 13244 x 18724: $(stat -c %s "$work/a0.tif") bytes"
echo "ours: the conversion inside the process (work) and the whole process (proc); peer: its process"
printf '%-12s %8s %8s %8s %7s %7s %9s %9s %9s %7s %7s\n' conversion "work s" "proc s" "peer s" work/p proc/p \
  "work kB" "proc kB" "peer kB" work/p proc/p
row "TIFF to PDF" "$tool" topdf "$work/a0.tif" "$work/ours.pdf" -- tiff2pdf -o "$work/peer.pdf" "$work/a0.tif"
row "PDF to TIFF" "$tool" totiff "$work/ours.pdf" "$work/back.tif" -- pdfimages -all "$work/ours.pdf" "$work/img"
tiffinfo "$work/back.tif" >/dev/null 2>&1 && echo "the extracted TIFF reads back with libtiff"

# Multi-page documents: the conversion behind the command line inside a process of its own
# (work), and `Pellaro6 /c1` as a whole program run (proc, start-up included).
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen
mkdir -p "$work/run" && chmod 700 "$work/run"
echo
echo "A2 at 400 dpi, Group 4, 6614 x 9354, several pages in one TIFF, to PDF: ours against tiff2pdf"
printf '%-6s %8s %8s %8s %7s %7s %9s %9s\n' pages "work s" "proc s" "peer s" work/p proc/p "proc kB" "peer kB"
for n in 20 40 80; do
  "$tool" pages "$work/a2x$n.tif" "$n" 6614 9354 400
  measure_pair 3 "$tool" convert "$work/a2x$n.tif" "$work/ours$n.pdf" -- tiff2pdf -o "$work/peer$n.pdf" "$work/a2x$n.tif"
  work_s=$wt
  read -r to mo _ _ < <(measure 3 "$b/bin/Pellaro6" /c1 "$work/a2x$n.tif" "/d:$work/ours$n.pdf")
  printf '%-6s %8s %8s %8s %6sx %6sx %9s %9s\n' "$n" "$work_s" "$to" "$tp" "$(ratio "$work_s" "$tp")" \
    "$(ratio "$to" "$tp")" "$mo" "$mp"
  [ "$(pdfimages -list "$work/ours$n.pdf" | tail -n +3 | wc -l)" = "$n" ] || echo "ours$n.pdf: wrong page count"
  rm -f "$work/a2x$n.tif" "$work/ours$n.pdf" "$work/peer$n.pdf"
done
