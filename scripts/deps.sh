#!/usr/bin/env bash
# Installs the Debian packages the build needs (as root), or prints the one command to do so.
# Usage: scripts/deps.sh [--no-recommends] [--package] [--tests] [extra-package ...]
#   --no-recommends  installs the packages without the ones they merely recommend (CI's tools)
#   --package        adds what cpack needs for the Debian package: `file` and dpkg-dev, whose
#                    dpkg-shlibdeps finds the package's Depends
#   --tests          adds what the tests use: the window tests' font, and the sound servers and
#                    the German locale, without which those tests show as skipped; a missing
#                    server or locale does not stop the script (exit status 0)
# Nothing it runs or prints asks a question: debconf (jackd2 asks about real-time priority)
# takes its defaults. A plain user gets one command that installs everything missing.
set -euo pipefail
apt_options=()
extra=()
optional=()
# PipeWire without its recommended pipewire-pulse, which would remove pulseaudio
optional_bare=()
for arg in "$@"; do
    case "$arg" in
    --no-recommends) apt_options+=(--no-install-recommends) ;;
    --package) extra+=(file dpkg-dev) ;;
    --tests)
        extra+=(fonts-dejavu-extra)
        optional+=(jackd2 pulseaudio libasound2-plugins locales)
        optional_bare+=(pipewire pipewire-bin wireplumber dbus-daemon) ;;
    *) extra+=("$arg") ;;
    esac
done
# libasound2-dev and libjack-jackd2-dev: vantor-motor and the tests through a JACK server
# (without them those are left out and the rest builds).
packages=(cmake ninja-build g++ pkg-config qt6-base-dev portaudio19-dev libasound2-dev
          libjack-jackd2-dev libgtest-dev libbenchmark-dev "${extra[@]}")

if ! command -v dpkg-query > /dev/null || ! command -v apt-get > /dev/null; then
    echo "This is not a Debian or Ubuntu system (no dpkg-query or apt-get), so nothing was" >&2
    echo "installed. Install these with your system's package manager, then build:" >&2
    echo "  CMake 3.25 or newer, Ninja, a C++20 compiler (such as GCC 12), pkg-config," >&2
    echo "  Qt 6 (Core, Gui, Widgets, Test), PortAudio v19, GoogleTest, Google Benchmark;" >&2
    echo "  optionally the ALSA and JACK development files (for vantor-motor)." >&2
    echo "Debian's names for them: ${packages[*]} ${optional[*]} ${optional_bare[*]}" >&2
    exit 1
fi

missing_of() { # PACKAGE...: prints those not installed
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
            printf '%s ' "$p"
    done
}
read -r -a missing <<< "$(missing_of "${packages[@]}")"
read -r -a missing_optional <<< "$(missing_of "${optional[@]}")"
read -r -a missing_bare <<< "$(missing_of "${optional_bare[@]}")"
[ ${#missing[@]} -eq 0 ] && [ ${#missing_optional[@]} -eq 0 ] && [ ${#missing_bare[@]} -eq 0 ] &&
    exit 0

install=(apt-get install -y -q)
if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    [ ${#missing[@]} -eq 0 ] || "${install[@]}" "${apt_options[@]}" "${missing[@]}"
    # One at a time, so that one the release lacks leaves the others installed
    for p in "${missing_optional[@]}"; do
        "${install[@]}" "${apt_options[@]}" "$p" || echo "($p could not be installed)" >&2
    done
    for p in "${missing_bare[@]}"; do
        "${install[@]}" --no-install-recommends "$p" || echo "($p could not be installed)" >&2
    done
    exit 0
fi

# One line for sudo, however many groups: a user runs it once and is done.
steps=("sudo apt-get update -q")
as_root=(sudo DEBIAN_FRONTEND=noninteractive "${install[@]}")
all=("${missing[@]}" "${missing_optional[@]}")
[ ${#all[@]} -eq 0 ] || steps+=("${as_root[*]} ${apt_options[*]+${apt_options[*]} }${all[*]}")
[ ${#missing_bare[@]} -eq 0 ] || steps+=("${as_root[*]} --no-install-recommends ${missing_bare[*]}")
command=$(printf '%s && ' "${steps[@]}")
all+=("${missing_bare[@]}")
echo "Missing packages: ${all[*]}" >&2
echo "Install them with:" >&2
echo "  ${command% && }" >&2
if [ ${#missing[@]} -gt 0 ]; then
    exit 1
fi
echo "(until then, the tests that need them show as skipped)" >&2
