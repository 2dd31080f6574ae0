#!/usr/bin/env bash
# Installs the Debian packages the build needs (as root), or prints the command to do so.
# Usage: scripts/deps.sh [--no-recommends] [--package] [extra-package ...]
#   --no-recommends  installs the packages without the ones they merely recommend (CI's tools)
#   --package        adds what cpack needs for the Debian package: `file` and dpkg-dev, whose
#                    dpkg-shlibdeps finds the package's Depends
# Nothing it runs or prints asks a question: debconf (jackd2 asks about real-time priority)
# takes its defaults.
set -euo pipefail
apt_options=()
extra=()
for arg in "$@"; do
    case "$arg" in
    --no-recommends) apt_options+=(--no-install-recommends) ;;
    --package) extra+=(file dpkg-dev) ;;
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
    echo "Debian's names for them: ${packages[*]}" >&2
    exit 1
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
install=(apt-get install -y -q "${apt_options[@]}" "${missing[@]}")
if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    "${install[@]}"
else
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them with:" >&2
    echo "  sudo apt-get update -q && sudo DEBIAN_FRONTEND=noninteractive ${install[*]}" >&2
    exit 1
fi
