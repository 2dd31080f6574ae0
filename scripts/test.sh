#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test (release preset).
# The audio tests run through a private JACK server (started here unless JACK_DEFAULT_SERVER
# names a running one), a private PulseAudio server (unless PULSE_SERVER names one) and a
# private PipeWire server (unless VANTOR_PIPEWIRE_DIR names one of scripts/pipewire_server.sh),
# and the decimal-comma recording test under a German locale, where jackd, pulseaudio,
# PipeWire and the locale's sources can be installed or are there; otherwise those tests show
# as skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
# The build's packages and the tests': the window tests' font, jackd2 and pulseaudio (with
# ALSA's pulse plugin), locales for the German locale that configure compiles into the build
# folder for the decimal-comma test, and PipeWire without its recommended pipewire-pulse,
# which would remove pulseaudio (its ALSA plugin is unpacked privately by
# scripts/pipewire_server.sh: pipewire-alsa conflicts too). A plain user gets one command.
scripts/deps.sh --tests
if [ -z "${JACK_DEFAULT_SERVER:-}" ] && command -v jackd > /dev/null; then
    . scripts/jack_server.sh
    jack_server_start "vantor-test-$$" || echo "(no JACK server: the JACK tests will show as skipped)"
fi
if [ -z "${PULSE_SERVER:-}" ] && command -v pulseaudio > /dev/null; then
    . scripts/pulse_server.sh
    pulse_server_start || echo "(no PulseAudio server: the PulseAudio test will show as skipped)"
fi
if [ -z "${VANTOR_PIPEWIRE_DIR:-}" ] && command -v pipewire > /dev/null &&
    command -v wireplumber > /dev/null && command -v dbus-run-session > /dev/null; then
    . scripts/pipewire_server.sh
    pipewire_server_start || echo "(no PipeWire server: the PipeWire tests will show as skipped)"
fi
cmake --preset release
cmake --build --preset release
status=0
ctest --preset release -j 2 || status=$?
scripts/skip_reasons.sh build/release
exit $status
