#!/bin/sh
# scripts/deps.sh on a machine where nothing is installed, with stand-ins for dpkg-query, id,
# sudo and apt-get: as root it installs without questions; as a plain user the command it
# prints, run as printed, does too. The stand-in apt-get notes the packages it was asked for
# and fails when debconf could ask (DEBIAN_FRONTEND not noninteractive) or apt could (no -y).
# Usage: deps_test.sh DEPS_SCRIPT
set -u
deps=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"

mkdir -p "$work/bin"
cat > "$work/bin/dpkg-query" <<'STANDIN'
#!/bin/sh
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
    -*) ;;
    *) asked="$asked $a" ;;
    esac
done
[ "$yes" -eq 1 ] || { echo "apt-get: no -y, apt may ask" >&2; exit 1; }
echo "$asked" > "$APT_LOG"
STANDIN
chmod +x "$work/bin/"*

run_deps() { # UID ARGS...: runs deps.sh with the stand-ins first on PATH, stdin closed
    uid=$1
    shift
    rm -f "$work/apt.log"
    FAKE_UID=$uid APT_LOG="$work/apt.log" PATH="$work/bin:$PATH" DEBIAN_FRONTEND= \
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
check "user: what it installed" "$base jackd2 locales" "$(cat "$work/apt.log" 2>/dev/null)"

checks_done
