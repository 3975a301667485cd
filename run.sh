#!/usr/bin/env bash
# Builds, installs into build/install and starts Pellaro6 with the given arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/build.sh"
exe="$root/build/install/Pellaro6"
if [ ! -x "$exe" ]; then
  echo "Pellaro6 is not built yet; the libraries and tools are installed in build/install." >&2
  exit 0
fi
exec "$exe" "$@"
