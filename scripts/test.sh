#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test (release preset).
# The audio tests run through a private JACK server (started here unless JACK_DEFAULT_SERVER
# names a running one) and a private PulseAudio server (unless PULSE_SERVER names one), and
# the decimal-comma recording test under a German locale, where jackd, pulseaudio and the
# locale's sources can be installed or are there; otherwise those tests show as skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
# jackd2 and pulseaudio (with ALSA's pulse plugin) for the audio tests; locales for the German
# locale that configure compiles into the build folder for the decimal-comma test
scripts/deps.sh jackd2 pulseaudio libasound2-plugins locales ||
    echo "(the JACK, PulseAudio and locale tests will show as skipped)"
if [ -z "${JACK_DEFAULT_SERVER:-}" ] && command -v jackd > /dev/null; then
    . scripts/jack_server.sh
    jack_server_start "vantor-test-$$" || echo "(no JACK server: the JACK tests will show as skipped)"
fi
if [ -z "${PULSE_SERVER:-}" ] && command -v pulseaudio > /dev/null; then
    . scripts/pulse_server.sh
    pulse_server_start || echo "(no PulseAudio server: the PulseAudio test will show as skipped)"
fi
cmake --preset release
cmake --build --preset release
ctest --preset release -j 2
