#!/bin/sh
# scripts/deps.sh on a machine where nothing (or only INSTALLED) is installed, with stand-ins
# for dpkg-query, id, sudo and apt-get: as root it installs without questions; as a plain user
# the one command it prints, run as printed, does too. The stand-in apt-get notes each install
# it was asked for on a line of its own (with "bare" for --no-install-recommends) and fails
# when debconf could ask (DEBIAN_FRONTEND not noninteractive) or apt could (no -y).
# Usage: deps_test.sh DEPS_SCRIPT
set -u
deps=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"

mkdir -p "$work/bin"
cat > "$work/bin/dpkg-query" <<'STANDIN'
#!/bin/sh
for p in $INSTALLED; do
    [ "$p" = "$3" ] && { echo "install ok installed"; exit 0; }
done
exit 1
STANDIN
cat > "$work/bin/id" <<'STANDIN'
#!/bin/sh
echo "$FAKE_UID"
STANDIN
cat > "$work/bin/sudo" <<'STANDIN'
#!/bin/sh
exec env "$@"
STANDIN
cat > "$work/bin/apt-get" <<'STANDIN'
#!/bin/sh
[ "$1" = update ] && exit 0
[ "${DEBIAN_FRONTEND:-}" = noninteractive ] || { echo "apt-get: debconf may ask" >&2; exit 1; }
shift
asked=""
yes=0
for a in "$@"; do
    case "$a" in
    -y) yes=1 ;;
    --no-install-recommends) asked="$asked bare:" ;;
    -*) ;;
    *) asked="$asked $a" ;;
    esac
done
[ "$yes" -eq 1 ] || { echo "apt-get: no -y, apt may ask" >&2; exit 1; }
echo "$asked" >> "$APT_LOG"
STANDIN
chmod +x "$work/bin/"*

run_deps() { # UID ARGS...: runs deps.sh with the stand-ins first on PATH, stdin closed
    uid=$1
    shift
    rm -f "$work/apt.log"
    INSTALLED=${INSTALLED:-} FAKE_UID=$uid APT_LOG="$work/apt.log" PATH="$work/bin:$PATH" DEBIAN_FRONTEND= \
        bash "$deps" "$@" < /dev/null
}

base=" cmake ninja-build g++ pkg-config qt6-base-dev portaudio19-dev libasound2-dev"
base="$base libjack-jackd2-dev libgtest-dev libbenchmark-dev"

run_deps 0 jackd2 > /dev/null 2>&1
check "root: exit status" "0" "$?"
check "root: what apt-get installed" "$base jackd2" "$(cat "$work/apt.log" 2>/dev/null)"

run_deps 0 --package > /dev/null 2>&1
check "root, --package: the packaging tools" "$base file dpkg-dev" \
    "$(cat "$work/apt.log" 2>/dev/null)"

printed=$(run_deps 1000 --no-recommends jackd2 locales 2>&1 > /dev/null)
check "user: exit status" "1" "$?"
command=$(printf '%s\n' "$printed" | sed -n '/^Install them with:$/{n;s/^  //;p;}')
check "user: one command printed" "1" "$(printf '%s\n' "$command" | grep -c 'apt-get install')"
rm -f "$work/apt.log"
FAKE_UID=1000 APT_LOG="$work/apt.log" PATH="$work/bin:$PATH" DEBIAN_FRONTEND= \
    sh -c "$command" < /dev/null
check "user: the printed command runs" "0" "$?"
check "user: what it installed" " bare:$base jackd2 locales" "$(cat "$work/apt.log" 2>/dev/null)"

run_user_command() { # runs the one command deps.sh printed, as printed
    printed=$(run_deps 1000 "$@" 2>&1 > /dev/null)
    status=$?
    command=$(printf '%s\n' "$printed" | sed -n '/^Install them with:$/{n;s/^  //;p;}')
    lines=$(printf '%s\n' "$command" | grep -c 'sudo')
    rm -f "$work/apt.log"
    FAKE_UID=1000 APT_LOG="$work/apt.log" PATH="$work/bin:$PATH" DEBIAN_FRONTEND= \
        sh -c "$command" < /dev/null
}
tests_with=" jackd2 pulseaudio libasound2-plugins locales"
tests_bare=" bare: pipewire pipewire-bin wireplumber dbus-daemon"

run_deps 0 --tests > /dev/null 2>&1
check "root, --tests: exit status" "0" "$?"
check "root, --tests: build, font, servers and locale, PipeWire without recommends" \
    "$base fonts-dejavu-extra$(printf '\n %s' $tests_with)$(printf '\n bare: %s' \
        pipewire pipewire-bin wireplumber dbus-daemon)" "$(cat "$work/apt.log" 2>/dev/null)"

run_user_command --tests
check "user, --tests: stops, as nothing builds" "1" "$status"
check "user, --tests: one line" "1" "$lines"
check "user, --tests: everything from the one command" \
    "$base fonts-dejavu-extra$tests_with
$tests_bare" "$(cat "$work/apt.log" 2>/dev/null)"

INSTALLED="$base fonts-dejavu-extra pulseaudio" run_user_command --tests
check "user, only servers missing: goes on" "0" "$status"
check "user, only servers missing: what is missing" " jackd2 libasound2-plugins locales
$tests_bare" "$(cat "$work/apt.log" 2>/dev/null)"

INSTALLED="$base fonts-dejavu-extra$tests_with pipewire pipewire-bin wireplumber dbus-daemon" \
    run_deps 1000 --tests > "$work/out" 2>&1
check "user, all there: goes on" "0" "$?"
check "user, all there: says nothing" "" "$(cat "$work/out")"

checks_done
