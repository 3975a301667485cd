#!/usr/bin/env bash
# Configures and builds into build/ and installs into build/install.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"
export CCACHE_BASEDIR="$root"
# The working folder is left out of the hash so that checkouts in other folders share the cache.
export CCACHE_NOHASHDIR=1
jobs=${PELLARO6_JOBS:-$(nproc)}
if [ ! -f build/CMakeCache.txt ]; then
  cmake --preset default
fi
cmake --build build -j "$jobs"
cmake --install build --prefix "$root/build/install" >/dev/null
