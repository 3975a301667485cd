#!/usr/bin/env bash
# TIFF to PDF against the page count: `Pellaro6 /c1` (a whole program run) on TIFFs of 100 to
# 3200 pages of one pixel each, for 1-bit Group 4 pages (what scanning writes, copied as
# stored), 8-bit grey and 24-bit colour pages (decoded and written again page by page). The
# pages are tiny so that what is left is the cost of the page count itself.
# Prints the time per page at each size and, per kind, the time per page at 3200 pages over
# that at 400 pages. Target: at most 1.3 (the cost of a page does not grow with the file).
# Usage: bench/pdf_page_scaling.sh [KIND...]  (after scripts/build.sh; kinds g4 grey rgb)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
b="$root/build"
[ -f "$b/imagefiles/libimagefiles.a" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }
work=$(mktemp -d /tmp/pdf-scaling.XXXXXX)
trap 'rm -rf "$work"' EXIT
. "$root/bench/installed_program.sh"

kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(g4 grey rgb)
printf '%-5s %6s %9s %11s\n' kind pages "total s" "ms/page"
for kind in "${kinds[@]}"; do
  at400="" at3200=""
  for n in 100 200 400 800 1600 3200; do
    "$tool" tiny "$work/in.tif" "$n" "$kind"
    rm -f "$work/out.pdf"
    start=$(date +%s.%N)
    "$program" /c1 "$work/in.tif" "/d:$work/out.pdf" >/dev/null 2>&1 || { echo "$kind $n: conversion failed" >&2; exit 1; }
    end=$(date +%s.%N)
    got=$(pdfinfo "$work/out.pdf" | awk '/^Pages:/ { print $2 }')
    [ "$got" = "$n" ] || echo "$kind $n: the PDF has $got pages" >&2
    per=$(awk -v s="$start" -v e="$end" -v n="$n" 'BEGIN { printf "%.3f", (e - s) * 1000 / n }')
    printf '%-5s %6d %9.2f %11s\n' "$kind" "$n" "$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')" "$per"
    [ "$n" = 400 ] && at400=$per
    [ "$n" = 3200 ] && at3200=$per
  done
  echo "$kind: per page at 3200 pages / at 400 pages = $(awk -v a="$at3200" -v b="$at400" 'BEGIN { printf "%.2f", a / b }')"
done
