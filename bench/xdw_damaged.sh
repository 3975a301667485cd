#!/usr/bin/env bash
# XDW documents that claim more than they hold end at once, at a small peak, through the
# installed `Pellaro6` (/c0 XDW to TIFF, /c1 XDW to PDF) and the image editor's open:
#   a one-page document whose page record claims 3,000,000,000 bytes of image: the whole Group 4
#     page, then a hole (a sparse file of a few kilobytes on disk);
#   the same claim in a record that gives the page as 100,000 x 100,000 pixels at 24 bits, which
#     would let a page of that size claim it (the image's own header says otherwise);
#   a document of 1,000,000 empty page records (a sparse file of 56 MB);
# and, for comparison, whole documents of 1 and 300 pages of the same page.
# Each line: seconds, peak resident kB, exit code (and the editor's message when it refused).
# Usage: bench/xdw_damaged.sh  (after scripts/build.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
b="$root/build"
work=$(mktemp -d /tmp/xdw-damaged.XXXXXX)
trap 'rm -rf "$work"' EXIT
. "$root/bench/installed_program.sh"
. "$root/bench/xdw_opener.sh"

"$tool" page "$work/page.tif" 1654 2339 200
inputs=()
for ((i = 0; i < 300; i++)); do inputs+=("$work/page.tif"); done
tiffcp "${inputs[@]}" "$work/p300.tif"
(cd "$work" && "$program" /c2 page.tif /d:x1.xdw && "$program" /c2 p300.tif /d:x300.xdw)

# The one-page document with its image's length patched to 3 GB, the file made as long as
# that claim: header (12 bytes), ten fields (40: depth, width and height are the fifth to the
# seventh), the length (8), the image.
python3 - "$work/x1.xdw" "$work/claim.xdw" "$work/million.xdw" "$work/sides.xdw" <<'PY'
import struct, sys
src, claim, million, sides = sys.argv[1:5]
data = open(src, 'rb').read()
length = struct.unpack_from('<Q', data, 52)[0]
image = data[60:60 + length]
for path, fields in ((claim, data[12:52]), (sides, data[12:28] + struct.pack('<iii', 24, 100000, 100000) + data[40:52])):
    with open(path, 'wb') as f:
        f.write(data[:12] + fields + struct.pack('<Q', 3000000000) + image)
        f.truncate(60 + 3000000000 + 8)
with open(million, 'wb') as f:
    f.write(b'PXDWDOC1' + struct.pack('<I', 1000000))
    f.truncate(12 + 56 * 1000000)
PY
echo "claim.xdw: $(du -k "$work/claim.xdw" | cut -f1) kB on disk, $(stat -c %s "$work/claim.xdw") bytes long"

# run NAME cmd...: seconds, peak kB and exit code of one run, with the editor's message.
run() {
  local name=$1; shift
  local rc=0
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/err" || rc=$?
  read -r t m < <(tail -1 "$work/time")
  printf '%-28s %8ss %9s kB  exit %s  %s\n' "$name" "$t" "$m" "$rc" "$(grep '^message' "$work/err" | head -1 | tr '\n' ' ')"
}
for doc in claim sides million x1 x300; do
  run "$doc /c0" bash -c "cd '$work' && rm -f out.tif && '$program' /c0 $doc.xdw /d:out.tif"
  run "$doc /c1" bash -c "cd '$work' && rm -f out.pdf && '$program' /c1 $doc.xdw /d:out.pdf"
  run "$doc editor open" "$opener" "$work/$doc.xdw"
done
