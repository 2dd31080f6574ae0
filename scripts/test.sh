#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test (release preset).
# The audio tests run through a private JACK server (started here unless JACK_DEFAULT_SERVER
# names a running one) and the decimal-comma recording test under a German locale, where
# jackd and the locale's sources can be installed or are there; otherwise those tests show as
# skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
# jackd2 for the audio tests; locales for the German locale that configure compiles into the
# build folder for the decimal-comma test
scripts/deps.sh jackd2 locales || echo "(the JACK and locale tests will show as skipped)"
if [ -z "${JACK_DEFAULT_SERVER:-}" ] && command -v jackd > /dev/null; then
    . scripts/jack_server.sh
    jack_server_start "vantor-test-$$" || echo "(no JACK server: the JACK tests will show as skipped)"
fi
cmake --preset release
cmake --build --preset release
ctest --preset release -j 2
