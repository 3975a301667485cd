# Shared by the XDW benchmarks; source it after installed_program.sh. Builds the tool that opens
# a document in the image editor (bench/xdw_open_tool.cpp) into `opener`.
[ -f "$b/editor/libeditor.a" ] || { echo "build first: scripts/build.sh" >&2; exit 1; }
libs=("$b/editor/libeditor.a" "$b/viewer/libviewer.a" "$b/controls/libcontrols.a" "$b/docview/libdocview.a"
      "$b/helper/libhelper.a" "$b/imagefiles/gui/libimagefiles_gui.a" "$b/imagefiles/libimagefiles.a"
      "$b/settings/libsettings.a" "$b/platform/libplatform.a" "$b/resources/libresources.a")
flags=$(pkg-config --cflags --libs Qt6Widgets Qt6Gui Qt6Core Qt6PrintSupport Qt6Network lept libtiff-4 libjpeg zlib)
opener="$work/opener"
g++ -std=c++20 -O2 -fPIC -I"$root" "$root/bench/xdw_open_tool.cpp" -o "$opener" \
  -Wl,--start-group "${libs[@]}" -Wl,--end-group $flags -lpthread -ldl
