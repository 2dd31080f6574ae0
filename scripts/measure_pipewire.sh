#!/usr/bin/env bash
# Measures the engine on a private PipeWire server (scripts/pipewire_server.sh, unless
# VANTOR_PIPEWIRE_DIR names one), with the release preset's tests as built:
# - KILLS server kills under a running engine on "pipewire" and as many on "default", counting
#   spins (5 % of a core or more in the 5 s after the close), floods (100 kB or more on stderr
#   over one kill) and reopens (the engine ran again on the server that came back);
# - the control loop on "pipewire" for SECONDS with the PWM looped back: the step intervals
#   (their spread is the period jitter), the steps later than 1.5 periods and those that did
#   not hear the PWM (dropouts).
# Usage: scripts/measure_pipewire.sh [KILLS [SECONDS]]   (20 and 60 unless given)
set -euo pipefail
cd "$(dirname "$0")/.."
kills=${1:-20}
seconds=${2:-60}
tests=build/release/tests/audio
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if [ -z "${VANTOR_PIPEWIRE_DIR:-}" ]; then
    . scripts/pipewire_server.sh
    pipewire_server_start
fi
"$tests/audio_pipewire_loss_test" --gtest_repeat="$kills" > "$log" 2>&1 < /dev/null || true
# Each kill: its RUN line names the device (/0 pipewire, /1 default), then what it printed.
awk -v kills="$kills" '
    /^\[ RUN +\].*\/0$/ { device = "pipewire" }
    /^\[ RUN +\].*\/1$/ { device = "default" }
    /: lost after/ { split($0, f, "; "); share = f[2] + 0; if (share >= 5) spins[device]++
                     lost[device]++; shares[device] = shares[device] " " share }
    /^stderr while the test ran/ { if ($6 >= 102400) floods[device]++
                                   if ($6 > most[device]) most[device] = $6 }
    /^\[ +OK \]/ { reopens[device]++ }
    END {
        for (d in lost) printf "%s: %d kills, %d losses told, %d spins, %d floods, %d reopens; " \
            "%% of a core after each close:%s; most stderr in one kill: %d bytes\n", d, kills,
            lost[d], spins[d], floods[d], reopens[d], shares[d], most[d]
    }' "$log"
grep -E "^(pipewire|default): lost after" "$log" | sed -e 's/;.*//' | sort | uniq -c | sort -rn
VANTOR_LOOP_SECONDS="$seconds" "$tests/audio_loop_desktop_test" --gtest_filter='*/1' 2>&1 |
    grep -E "^pipewire:|FAILED|Skipped" || true
