#!/usr/bin/env bash
# Cross-builds Qt 6.4.2's base (Core, Gui, Widgets, Test; no OpenGL, no SQL, network, D-Bus or the
# like) for 64-bit Windows with MinGW-w64, from Debian's qt6-base source of the Qt the Linux
# build uses, with the system's Qt 6 host tools (moc, rcc, uic: qt6-base-dev-tools). The source
# comes from the Debian mirror apt uses and is checked against the SHA-256 that Debian's signed
# Sources index gives; the libraries Debian removes from its source are not needed here, and
# the ones Qt bundles for Windows (zlib, libpng, PCRE2, HarfBuzz, FreeType) are built with it.
# Measured once: 3,988 s of CPU time, 82 MB installed. Run it by hand, never from CI.
# Usage: scripts/build_qt_windows.sh [JOBS]   (default 1; installs into build/qt-windows/install)
# Prints the CPU time (user + system), the wall time and the installed size at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-1}
version=6.4.2
file=qt6-base_${version}+dfsg.orig.tar.xz
sha256=4f14b89a9463a540fd84a6718b8519a2297119b454ef547721015a9e9019ae9e
mirror=$(sed -n -E 's#^(URIs:|deb) +(https?://[^ ]+/debian)/?( .*)?$#\2#p' \
    /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources \
    2>/dev/null | head -n 1 || true)
mirror=${mirror:-http://deb.debian.org/debian}

scripts/deps.sh --no-recommends g++-mingw-w64-x86-64-posix qt6-base-dev-tools wine xz-utils time curl

top=$PWD/build/qt-windows
mkdir -p "$top/downloads"
if ! echo "$sha256  $top/downloads/$file" | sha256sum -c --quiet 2>/dev/null; then
    curl -fsSL -o "$top/downloads/$file.part" "$mirror/pool/main/q/qt6-base/$file"
    mv "$top/downloads/$file.part" "$top/downloads/$file"
    if ! echo "$sha256  $top/downloads/$file" | sha256sum -c --quiet; then
        echo "$file from $mirror does not have the SHA-256 $sha256: not used" >&2
        exit 1
    fi
fi
if [ ! -f "$top/src/CMakeLists.txt" ]; then
    rm -rf "$top/src"
    mkdir -p "$top/src"
    tar -xJf "$top/downloads/$file" -C "$top/src" --strip-components=1
fi

# Tablet events need the Wacom header that Debian's source leaves out (src/3rdparty/wintab).
features=(opengl sql network dbus printsupport concurrent xml vulkan tabletevent
          system_zlib system_pcre2 system_png system_jpeg system_harfbuzz system_freetype
          sql_sqlite fontconfig)
options=()
for f in "${features[@]}"; do options+=("-DFEATURE_$f=OFF"); done
start=$(date +%s)
/usr/bin/time -f '%U %S' -o "$top/cpu-time" bash -c '
    set -e
    cmake -S "$1" -B "$2/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$2/install" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DINPUT_opengl=no \
        -DCMAKE_AUTOGEN_PARALLEL="$3" "${@:4}"
    ninja -C "$2/build" -j "$3"
    ninja -C "$2/build" install > /dev/null
' build_qt "$top/src" "$top" "$jobs" "${options[@]}"
read -r user system < "$top/cpu-time"
echo "Qt $version for Windows in $top/install: CPU $(awk "BEGIN { print $user + $system }") s" \
     "(user $user s, system $system s), wall $(( $(date +%s) - start )) s," \
     "$(du -sh "$top/install" | cut -f1)"
