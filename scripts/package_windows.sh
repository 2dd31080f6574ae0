#!/usr/bin/env bash
# Builds vantor.exe and vantor-lab.exe with the Qt that scripts/build_qt_windows.sh cross-built
# (build/qt-windows/install) and packs them, with the DLLs they load, the help page, the
# examples and a short text on how to start, into build/package/vantor-windows-x86_64.zip.
# Usage: scripts/package_windows.sh   (after scripts/build_qt_windows.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
qt=$PWD/build/qt-windows/install
if [ ! -f "$qt/lib/cmake/Qt6/Qt6Config.cmake" ]; then
    echo "No Qt for Windows in $qt: run scripts/build_qt_windows.sh first." >&2
    exit 1
fi
scripts/deps.sh --no-recommends g++-mingw-w64-x86-64-posix wine wine64 googletest \
    qt6-base-dev-tools

build=build/mingw-qt
cmake --preset mingw -B "$build" -DVANTOR_BUILD_GUI=ON -DVANTOR_BUILD_TESTS=OFF \
    -DCMAKE_FIND_ROOT_PATH="$qt" -DCMAKE_PREFIX_PATH="$qt" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
cmake --build "$build" --target vantor vantor-lab

stage=$PWD/$build/stage/vantor
rm -rf "$stage"
mkdir -p "$stage/platforms" "$stage/styles"
cp "$build/app/vantor.exe" "$build/tools/vantor-lab.exe" "$stage/"
cp "$qt"/bin/Qt6{Core,Gui,Widgets}.dll "$stage/"
cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
[ ! -f "$qt/plugins/styles/qwindowsvistastyle.dll" ] ||
    cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
# Qt's DLLs load the compiler's runtime (the programs have it linked in).
runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
for dll in libstdc++-6.dll libgcc_s_seh-1.dll; do cp "$runtime/$dll" "$stage/"; done
cp /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$stage/"
# Debugging symbols are most of their size, and no use to a user.
find "$stage" -name '*.exe' -o -name '*.dll' | xargs x86_64-w64-mingw32-strip --strip-unneeded
cp -r help examples "$stage/"
sed 's/$/\r/' dist/windows/README.txt > "$stage/README.txt"

mkdir -p build/package
zip=$PWD/build/package/vantor-windows-x86_64.zip
rm -f "$zip"
(cd "$stage/.." && cmake -E tar cf "$zip" --format=zip vantor)
echo "$zip: $(du -h "$zip" | cut -f1)"
