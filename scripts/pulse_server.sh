# Sourced by scripts/test.sh and .ci/run: a private PulseAudio server with a null sink whose
# monitor is the default source, so what a client plays on ALSA's "pulse" device comes back as
# its input, without a sound card. Clients (PortAudio through ALSA's pulse plugin) find it
# through PULSE_SERVER; it stops when the sourcing script exits. PulseAudio will not run as
# root, so as root the server runs as the user "nobody".
# Usage: pulse_server_start   (returns 1, with the server's log shown, if it never came up)

pulse_server_stop() {
    kill "$pulse_server_pid" 2>/dev/null || true
    wait "$pulse_server_pid" 2>/dev/null || true
    rm -rf "$pulse_server_dir"
}

pulse_server_start() {
    pulse_server_dir=$(mktemp -d "${TMPDIR:-/tmp}/vantor-pulse.XXXXXX")
    chmod 755 "$pulse_server_dir"
    local as_user=()
    if [ "$(id -u)" -eq 0 ]; then
        chown nobody "$pulse_server_dir"
        as_user=(runuser -u nobody --)
    fi
    cat > "$pulse_server_dir/server.pa" <<PA
load-module module-null-sink sink_name=vantor_loop rate=48000
load-module module-native-protocol-unix auth-anonymous=1 socket=$pulse_server_dir/native
set-default-sink vantor_loop
set-default-source vantor_loop.monitor
PA
    local log="$pulse_server_dir/pulseaudio.log"
    "${as_user[@]}" env HOME="$pulse_server_dir" XDG_RUNTIME_DIR="$pulse_server_dir" \
        pulseaudio -n -F "$pulse_server_dir/server.pa" --daemonize=no --exit-idle-time=-1 \
        --disallow-exit --use-pid-file=no > "$log" 2>&1 &
    pulse_server_pid=$!
    local previous
    previous=$(trap -p EXIT | sed -e "s/^trap -- '//" -e "s/' EXIT\$//")
    trap "pulse_server_stop${previous:+; $previous}" EXIT
    export PULSE_SERVER="unix:$pulse_server_dir/native"
    for _ in $(seq 100); do
        pactl info > /dev/null 2>&1 && return 0
        sleep 0.1
    done
    cat "$log"
    return 1
}
