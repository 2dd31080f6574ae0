#!/usr/bin/env bash
# Installs what is missing, builds the program (release preset) and starts it from its start
# directory, build/release/app, where its help page lies and where config.ini and rec.csv go.
# Without a display (DISPLAY and WAYLAND_DISPLAY empty) it runs it on a virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."

extra=(qt6-qpa-plugins fonts-dejavu-extra)
headless=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    headless=1
    extra+=(xvfb xauth)
fi
scripts/deps.sh "${extra[@]}"

cmake --preset release
cmake --build --preset release --target vantor
cd build/release/app

if [ "$headless" -eq 1 ]; then
    echo "No display found (DISPLAY and WAYLAND_DISPLAY are empty)."
    echo "Starting Vantor on a virtual X display instead; its window is not visible there:"
    echo "  cd $(pwd) && xvfb-run -a -s '-screen 0 1280x1024x24' ./vantor"
    echo "Run scripts/run.sh in a desktop session to see and use the window."
    exec xvfb-run -a -s "-screen 0 1280x1024x24" ./vantor
fi
exec ./vantor
