#!/usr/bin/env bash
# Builds the Debian package from the release build and checks it: its file list, its
# dependencies, and what desktop-file-validate, appstreamcli and lintian say of it.
# Run after the release build (scripts/test.sh); installs the packaging tools and the
# checkers when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --no-recommends --package desktop-file-utils appstream lintian

rm -rf build/package
cpack --preset release
deb=$(ls build/package/vantor_*.deb)
echo "package: $deb, $(stat -c %s "$deb") bytes, installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"

fail() { echo "package check failed: $*" >&2; exit 1; }
listing=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for file in ./usr/bin/vantor ./usr/bin/vantor-start ./usr/bin/vantor-lab ./usr/share/vantor/config.ini \
            ./usr/share/vantor/examples/step_test.ini ./usr/share/man/man1/vantor-lab.1.gz \
            ./usr/share/vantor/help/Vantor_regulator_eng.html \
            ./usr/share/applications/org.example.vantor.desktop \
            ./usr/share/metainfo/org.example.vantor.metainfo.xml \
            ./usr/share/icons/hicolor/scalable/apps/org.example.vantor.svg \
            ./usr/share/icons/hicolor/128x128/apps/org.example.vantor.png \
            ./usr/share/man/man1/vantor.1.gz ./usr/share/man/man1/vantor-start.1.gz \
            ./usr/share/doc/vantor/copyright ./usr/share/doc/vantor/changelog.Debian.gz; do
    grep -qxF "$file" <<< "$listing" || fail "$file is not in the package"
done
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libqt6widgets6 libportaudio2 libc6; do
    grep -q "$library" <<< "$depends" || fail "Depends lacks $library"
done
# apt finds every dependency in the configured archives (a simulation: nothing is installed)
apt-get install --simulate -q "./$deb" > /dev/null || fail "apt cannot resolve the Depends"
[ "$(dpkg-deb -f "$deb" Recommends)" = "qt6-qpa-plugins, xdg-utils" ] || fail "Recommends"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
desktop-file-validate "$unpacked/usr/share/applications/org.example.vantor.desktop"
appstreamcli validate --no-net "$unpacked/usr/share/metainfo/org.example.vantor.metainfo.xml"
lintian --fail-on error "$deb"
echo "package checks passed"
