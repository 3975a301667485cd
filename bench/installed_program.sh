# Shared by the benchmarks that time whole runs of the installed `Pellaro6`; source it after
# setting `root` and `b` (the build folder) and `work` (a scratch folder). Gives the program a
# private profile, data and runtime folder under `work` with the installation's values recorded
# (where the re-encoding program is), sets `program` to it and builds the page-writing tool
# into `tool`.
program="$b/install/Pellaro6"
[ -x "$program" ] || { echo "install first: scripts/build.sh" >&2; exit 1; }
export PELLARO6_PROFILE_ROOT="$work/profile" TMPDIR="$work"
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen
mkdir -p "$work/run" && chmod 700 "$work/run"
"$b/bin/pellaro6-installvalues" "$b/install" >/dev/null

tool="$work/tool"
g++ -std=c++20 -O2 -fPIC -I"$root" "$root/bench/pdf_convert_tool.cpp" -o "$tool" \
  "$b/imagefiles/libimagefiles.a" "$b/settings/libsettings.a" "$b/platform/libplatform.a" \
  "$b/resources/libresources.a" $(pkg-config --cflags --libs Qt6Gui Qt6Core lept libtiff-4 libjpeg zlib) -lpthread
