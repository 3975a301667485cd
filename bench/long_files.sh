#!/usr/bin/env bash
# Long files: the places that read or write a file page by page, each on a file of 100 pages
# and on one of 1,000 pages (A4 at 200 dpi, 1 bit, Group 4 drawings), as TIFF, PDF and XDW:
#   the page count of a held target;
#   a scan run of 100 sheets into a multi-page target that already holds the pages (the
#     preview title's page number and the scan log row of every sheet; the run counts the
#     target's pages once, a cost of the file's length shared by its sheets), and a run of
#     100 / 1,000 sheets into a new TIFF and PDF;
#   the image editor: open with the thumbnail of every page; print of every page to PDF; a
#     move of ten pages to the end and an insert of one page in the middle of a tif (both
#     write the whole file anew, copying the pages they keep);
#   LPR: the command-line print of the whole file; the job of its last page as the editor
#     queues it (the LPR client is a stand-in that reads the file and ends);
#   the file-name tool's joins: 100 / 1,000 one-page TIFF and JPEG files, and the one long
#     TIFF, PDF and XDW file, into TIFF and PDF.
# For each: the time per page at 100 and at 1,000 pages and their ratio (a run of sheets into a
# file that holds them: per sheet). Target: a ratio of at most 1.3 (the same cost per page at
# any length). Each figure is the best of LONG_BENCH_RUNS runs (2 unless set).
# Usage: bench/long_files.sh [place...]  (after ./test.sh or scripts/build.sh has built build/)
#   places: count scan thumbs print edit lpr join (all when none is named)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
b="$root/build"
[ -f "$b/editor/libeditor.a" ] && [ -f "$b/bin/libxdwapi.so" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }

work=$(mktemp -d /tmp/long-files-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export PELLARO6_PROFILE_ROOT="$work/profile" XDG_DATA_HOME="$work/data" TMPDIR="$work" QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# An installation with the re-encoding program and the XDW library that were built, and an LPR
# client that reads the file it is given and ends.
mkdir -p "$work/install/tools" "$work/install/system"
ln -s "$b/bin/qz3conv" "$work/install/tools/qz3conv"
ln -s "$b/bin/libxdwapi.so" "$work/install/libxdwapi.so"
printf '#!/bin/sh\nfor f; do :; done\ncat "$f" >/dev/null\n' >"$work/install/system/LPR"
chmod +x "$work/install/system/LPR"
export PAGE_BENCH_INSTALL="$work/install"

libs=("$b/editor/libeditor.a" "$b/viewer/libviewer.a" "$b/imagefiles/gui/libimagefiles_gui.a"
      "$b/controls/libcontrols.a" "$b/docview/libdocview.a" "$b/scan/libscan.a" "$b/helper/libhelper.a"
      "$b/imagefiles/libimagefiles.a" "$b/settings/libsettings.a" "$b/platform/libplatform.a"
      "$b/resources/libresources.a")
flags=$(pkg-config --cflags --libs Qt6PrintSupport Qt6Widgets Qt6Gui Qt6Core Qt6Network lept libtiff-4 libjpeg zlib)
tool="$work/tool"
g++ -std=c++20 -O2 -fPIC -I"$root" "$root/bench/long_files_tool.cpp" -o "$tool" \
  -Wl,--start-group "${libs[@]}" -Wl,--end-group -L"$b/bin" -lscannerdriver -Wl,-rpath,"$b/bin" \
  $flags -lpthread -ldl

places=("$@")
[ ${#places[@]} -gt 0 ] || places=(count scan thumbs print edit lpr join)
wanted() { local p; for p in "${places[@]}"; do [ "$p" = "$1" ] && return 0; done; return 1; }

sizes=(100 1000)
for n in "${sizes[@]}"; do
  "$tool" make "$work/$n" "$n" >/dev/null
  for kind in tif pdf xdw; do
    mkdir -p "$work/$n/single-$kind"
    ln "$work/$n/long.$kind" "$work/$n/single-$kind/long.$kind"
  done
done
echo "files of 100 / 1,000 pages: TIFF $(du -k "$work/100/long.tif" | cut -f1) / $(du -k "$work/1000/long.tif" | cut -f1) kB," \
  "PDF $(du -k "$work/100/long.pdf" | cut -f1) / $(du -k "$work/1000/long.pdf" | cut -f1) kB," \
  "XDW $(du -k "$work/100/long.xdw" | cut -f1) / $(du -k "$work/1000/long.xdw" | cut -f1) kB"

runs=${LONG_BENCH_RUNS:-2}
# best LINE-KEY cmd...: the best figure of the line "KEY SECONDS ..." on standard error.
best() {
  local key=$1; shift
  local bestv="" v i
  for ((i = 0; i < runs; i++)); do
    "$@" >/dev/null 2>"$work/err" || { echo "failed: $*" >&2; cat "$work/err" >&2; echo -1; return; }
    v=$(awk -v k="$key" '$1 == k { print $2 }' "$work/err")
    if [ -z "$bestv" ] || awk -v a="$v" -v b="$bestv" 'BEGIN { exit !(a < b) }'; then bestv=$v; fi
  done
  echo "$bestv"
}
printf '%-44s %11s %11s %7s\n' place "ms/p @100" "ms/p @1000" ratio
# row LABEL PER100 PER1000 SECONDS100 SECONDS1000: prints the time per page and the ratio.
row() {
  awk -v l="$1" -v p="$2" -v q="$3" -v s="$4" -v t="$5" 'BEGIN {
    if (s < 0 || t < 0) { printf "%-44s %11s %11s %7s\n", l, "failed", "", ""; exit }
    a = 1000 * s / p; b = 1000 * t / q
    printf "%-44s %11.3f %11.3f %7.2f\n", l, a, b, (a > 0 ? b / a : 0) }'
}
# each LABEL PER cmd-with-N...: runs the command at both sizes (N in its words stands for the
# size) and prints the row; PER is "n" (per page of the file) or a fixed count.
each() {
  local label=$1 per=$2; shift 2
  local s=() n args a
  for n in "${sizes[@]}"; do
    args=()
    for a in "$@"; do args+=("${a//@N/$n}"); done
    s+=("$(best work "${args[@]}")")
  done
  if [ "$per" = n ]; then row "$label" 100 1000 "${s[0]}" "${s[1]}"; else row "$label" "$per" "$per" "${s[0]}" "${s[1]}"; fi
}

if wanted count; then
  for kind in tif pdf xdw; do
    # The tool prints the time of one count.
    each "page count of a held $kind" n "$tool" count "$work/@N/long.$kind" 10
  done
fi

if wanted scan; then
  scan_into() {  # FMT N: 100 sheets into a copy of the N-page file
    rm -rf "$work/scan" && mkdir -p "$work/scan"
    cp "$work/$2/long.$1" "$work/scan/all.$1"
    "$tool" scan "$1" 100 "$work/scan"
  }
  for kind in tif pdf xdw; do
    each "scan 100 sheets into a $kind of N pages" 100 scan_into "$kind" @N
  done
  scan_new() {  # FMT N: N sheets into a new file
    rm -rf "$work/scan" && mkdir -p "$work/scan"
    "$tool" scan "$1" "$2" "$work/scan"
  }
  for kind in tif pdf; do
    each "scan N sheets into a new $kind" n scan_new "$kind" @N
  done
fi

if wanted thumbs; then
  for kind in tif pdf xdw; do
    each "editor: open a $kind, every thumbnail" n "$tool" thumbs "$work/@N/long.$kind"
  done
fi

if wanted print; then
  each "editor: print every page of a tif" n "$tool" print "$work/@N/long.tif" "$work/out.pdf"
fi

if wanted edit; then
  edit_copy() {  # N WHAT [SRC]: the edit on a copy of the N-page tif
    rm -rf "$work/edit" && mkdir -p "$work/edit"
    cp "$work/$1/long.tif" "$work/edit/long.tif"
    "$tool" "$2" "$work/edit/long.tif" "${@:3}"
  }
  each "editor: move 10 pages of a tif to its end" n edit_copy @N move
  each "editor: insert a page in the middle of a tif" n edit_copy @N insert "$work/100/one/p0001.tif"
fi

if wanted lpr; then
  for kind in tif pdf xdw; do
    each "LPR (/p0) of a whole $kind" n "$tool" lpr "$work/@N/long.$kind"
  done
  # One page: its cost is that of a page at any length; shown per page of the file all the same.
  each "LPR of the last page of a tif (per job)" 1 "$tool" lprpage "$work/@N/long.tif" @N
fi

if wanted join; then
  for out in tif pdf; do
    each "join N one-page tif files into $out" n "$tool" join "$work/@N/one" "$work/out.$out"
    each "join N jpeg files into $out" n "$tool" join "$work/@N/jpeg" "$work/out.$out"
    each "join one tif of N pages into $out" n "$tool" join "$work/@N/single-tif" "$work/out.$out"
  done
  each "join one pdf of N pages into tif" n "$tool" join "$work/@N/single-pdf" "$work/out.tif"
  each "join one xdw of N pages into tif" n "$tool" join "$work/@N/single-xdw" "$work/out.tif"
fi
