# Sourced by scripts/test.sh and .ci/run: a private JACK server with the dummy backend, the
# real audio path without a sound card. Every JACK client of the tests (PortAudio included)
# finds it through JACK_DEFAULT_SERVER; it stops when the sourcing script exits. Its log lies
# in a folder of its own, made for the run and removed with the server.
# Usage: jack_server_start NAME   (returns 1, with the server's log shown, if it never came up)

jack_server_clean_shm() { rm -f /dev/shm/jack_sem.*_"$JACK_DEFAULT_SERVER"_*; }

jack_server_stop() {
    kill "$jack_server_pid" 2>/dev/null || true
    wait "$jack_server_pid" 2>/dev/null || true
    jack_server_clean_shm
    rm -rf "$jack_server_dir"
}

jack_server_start() {
    export JACK_DEFAULT_SERVER="$1"
    jack_server_clean_shm
    jack_server_dir=$(mktemp -d "${TMPDIR:-/tmp}/vantor-jack.XXXXXX")
    local log="$jack_server_dir/jackd.log"
    jackd -R -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 > "$log" 2>&1 &
    jack_server_pid=$!
    local previous
    previous=$(trap -p EXIT | sed -e "s/^trap -- '//" -e "s/' EXIT\$//")
    trap "jack_server_stop${previous:+; $previous}" EXIT
    timeout 30 jack_wait -w > /dev/null 2>&1 || { cat "$log"; return 1; }
}
