# Sourced by the scripts that time whole scans through the simulated scanner; `root` and `b`
# (the build folder) are set by the script.

# scanbench_folder WORK: the run's settings, data and temporary files go to WORK, and
# WORK/install is an installation whose tools folder holds the re-encoding program that was
# built (PAGE_BENCH_INSTALL).
scanbench_folder() {
  export PELLARO6_PROFILE_ROOT="$1/profile" XDG_DATA_HOME="$1/data" TMPDIR="$1"
  mkdir -p "$1/install/tools"
  ln -s "$b/bin/qz3conv" "$1/install/tools/qz3conv"
  export PAGE_BENCH_INSTALL="$1/install"
}

# scanbench_build SOURCE OUTPUT: a benchmark tool over the scan engine and the simulated scanner.
scanbench_build() {
  local libs=("$b/scan/libscan.a" "$b/imagefiles/libimagefiles.a" "$b/settings/libsettings.a"
              "$b/platform/libplatform.a" "$b/resources/libresources.a" -L"$b/bin" -lscannerdriver -Wl,-rpath,"$b/bin")
  # shellcheck disable=SC2046
  g++ -std=c++20 -O2 -fPIC -I"$root" "$1" -o "$2" "${libs[@]}" \
    $(pkg-config --cflags --libs Qt6Core Qt6Gui lept libtiff-4 libjpeg zlib) -lpthread
}
