#!/usr/bin/env bash
# A private PipeWire server with a null sink whose monitor feeds a null source, so what a client
# plays on ALSA's "pipewire" device comes back as its input, without a sound card. PipeWire and
# WirePlumber run under a session bus of their own (WirePlumber will not start without one), as
# the user "nobody" when root. Clients find the server through PIPEWIRE_RUNTIME_DIR.
#
# ALSA's "pipewire" device comes from PipeWire's ALSA plugin. On Debian 12 its package
# (pipewire-alsa) conflicts with pulseaudio, which the PulseAudio tests keep, so the plugin is
# unpacked from the downloaded package into the server's folder and named to ALSA through
# ALSA_CONFIG_PATH; where pipewire-alsa is installed its own files serve.
#
# Sourced by scripts/test.sh and .ci/run:
#   pipewire_server_start   exports PIPEWIRE_RUNTIME_DIR, ALSA_CONFIG_PATH (with the
#                           "pipewire" device), VANTOR_PIPEWIRE_DEFAULT_CONFIG (the same with
#                           PipeWire as ALSA's "default" too, for a program to take for itself)
#                           and VANTOR_PIPEWIRE_DIR; the server stops when the sourcing script
#                           exits; returns 1, with the server's log shown, if it never came up.
# Run by the tests that kill the server, to bring it back in the same folder:
#   scripts/pipewire_server.sh start DIR   |   scripts/pipewire_server.sh stop DIR
# DIR/pipewire.pid holds the server's process id.

pipewire_server_as_user() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u nobody -- "$@"
    else
        "$@"
    fi
}

pipewire_server_env() {
    local dir=$1
    shift
    pipewire_server_as_user env -u DBUS_SESSION_BUS_ADDRESS HOME="$dir" \
        XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/config" "$@"
}

pipewire_server_stop_in() {
    local dir=$1 name
    for name in wireplumber pipewire; do
        [ -f "$dir/$name.pid" ] && kill "$(cat "$dir/$name.pid")" 2>/dev/null
        rm -f "$dir/$name.pid"
    done
    return 0
}

# The server, the session manager and the loop from the sink's monitor to the source.
pipewire_server_start_in() {
    local dir=$1
    pipewire_server_stop_in "$dir"
    # A killed server leaves its socket behind, which would pass for the new one's. The server
    # keeps none of its caller's files open: its output goes to its log, and every other
    # descriptor is closed (a test runner waits for the pipes it gave a test to close).
    (
        exec >> "$dir/pipewire.log" 2>&1 < /dev/null
        for fd in /proc/$BASHPID/fd/*; do
            fd=${fd##*/}
            [ "$fd" -gt 2 ] && eval "exec $fd>&-"
        done
        pipewire_server_env "$dir" setsid dbus-run-session -- sh -c \
            'rm -f "$XDG_RUNTIME_DIR/pipewire-0" "$XDG_RUNTIME_DIR/pipewire-0.lock"
             pipewire & server=$!
             echo $server > "$HOME/pipewire.pid"
             while [ ! -S "$XDG_RUNTIME_DIR/pipewire-0" ] && kill -0 $server; do sleep 0.05; done
             wireplumber & echo $! > "$HOME/wireplumber.pid"
             wait'
    ) &
    local ports channel
    for _ in $(seq 100); do
        sleep 0.1
        ports=$(pipewire_server_env "$dir" pw-link --output --input 2> /dev/null) || continue
        grep -q "vantor-loop-sink:monitor_FR" <<< "$ports" || continue
        grep -q "vantor-loop-source:input_FR" <<< "$ports" || continue
        for channel in FL FR; do
            pipewire_server_env "$dir" pw-link "vantor-loop-sink:monitor_$channel" \
                "vantor-loop-source:input_$channel" || break 2
        done
        return 0
    done
    cat "$dir/pipewire.log"
    return 1
}

pipewire_server_configure() {
    local dir=$1
    mkdir -p "$dir/runtime" "$dir/config/pipewire/pipewire.conf.d"
    chmod 700 "$dir/runtime"
    cat > "$dir/config/pipewire/pipewire.conf.d/vantor-loop.conf" <<'CONF'
context.objects = [
    { factory = adapter
      args = { factory.name = support.null-audio-sink node.name = vantor-loop-sink
               media.class = Audio/Sink audio.position = [ FL FR ] audio.rate = 48000 } }
    { factory = adapter
      args = { factory.name = support.null-audio-sink node.name = vantor-loop-source
               media.class = Audio/Source/Virtual audio.position = [ FL FR ] audio.rate = 48000 } }
]
CONF
    [ "$(id -u)" -eq 0 ] && chown -R nobody "$dir"
    return 0
}

# ALSA's configuration with PipeWire's devices added; the plugin unpacked unless installed.
pipewire_server_alsa() {
    local dir=$1 conf=/usr/share/alsa/alsa.conf.d
    local plugin
    plugin=$(find /usr/lib -name libasound_module_pcm_pipewire.so -print -quit)
    if [ -z "$plugin" ]; then
        mkdir -p "$dir/alsa-plugin"
        (cd "$dir/alsa-plugin" && apt-get download -q pipewire-alsa > /dev/null 2>&1) || return 1
        dpkg-deb -x "$dir"/alsa-plugin/pipewire-alsa_*.deb "$dir/alsa-plugin"
        conf="$dir/alsa-plugin$conf"
        plugin=$(find "$dir/alsa-plugin" -name libasound_module_pcm_pipewire.so -print -quit)
    fi
    local lib
    lib=$(dirname "$plugin")
    {
        echo "pcm_type.pipewire { lib \"$lib/libasound_module_pcm_pipewire.so\" }"
        echo "ctl_type.pipewire { lib \"$lib/libasound_module_ctl_pipewire.so\" }"
        echo "<$conf/50-pipewire.conf>"
    } > "$dir/alsa.conf"
    { cat "$dir/alsa.conf"; echo "<$conf/99-pipewire-default.conf>"; } > "$dir/alsa-default.conf"
}

pipewire_server_stop() {
    pipewire_server_stop_in "$1"
    rm -rf "$1"
}

# Nothing is exported unless the server came up, so the tests that need it skip.
pipewire_server_start() {
    local dir
    dir=$(mktemp -d "${TMPDIR:-/tmp}/vantor-pipewire.XXXXXX")
    chmod 755 "$dir"
    local previous
    previous=$(trap -p EXIT | sed -e "s/^trap -- '//" -e "s/' EXIT\$//")
    trap "pipewire_server_stop $dir${previous:+; $previous}" EXIT
    pipewire_server_alsa "$dir" || { echo "no PipeWire ALSA plugin (pipewire-alsa)"; return 1; }
    pipewire_server_configure "$dir"
    pipewire_server_start_in "$dir" || return 1
    export VANTOR_PIPEWIRE_DIR="$dir"
    export PIPEWIRE_RUNTIME_DIR="$dir/runtime"
    export ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:$dir/alsa.conf"
    export VANTOR_PIPEWIRE_DEFAULT_CONFIG="/usr/share/alsa/alsa.conf:$dir/alsa-default.conf"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    case "${1:-}" in
        start) pipewire_server_start_in "$2" ;;
        stop) pipewire_server_stop_in "$2" ;;
        *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
    esac
fi
