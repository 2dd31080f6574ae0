#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test (release preset).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset release
cmake --build --preset release
ctest --preset release -j 2
