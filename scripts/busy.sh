#!/usr/bin/env bash
# Runs a command on a busy machine: beside it, two processes a core that only spin, ended
# when the command ends however it ends. CI runs the window and audio tests this way, since
# a user's computer is seldom idle.
# Usage: scripts/busy.sh COMMAND [ARG ...]   (exits with the command's status)
set -euo pipefail
spinners=()
stop_spinners() { [ ${#spinners[@]} -eq 0 ] || kill "${spinners[@]}" 2> /dev/null || true; }
trap stop_spinners EXIT
for _ in $(seq $((2 * $(nproc)))); do
    (while :; do :; done) &
    spinners+=($!)
done
"$@"
