#!/bin/sh
# vantor-start in a staged tree (bin/ with a stand-in vantor that reports where it runs,
# share/vantor/config.ini): which folder it picks, what it seeds, and what it leaves alone.
# Usage: launcher_test.sh LAUNCHER TEMPLATE
set -u
launcher=$1
template=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"

mkdir -p "$work/prefix/bin" "$work/prefix/share/vantor"
cp "$launcher" "$work/prefix/bin/vantor-start"
cp "$template" "$work/prefix/share/vantor/config.ini"
cat > "$work/prefix/bin/vantor" <<'STANDIN'
#!/bin/sh
echo "$(pwd) $*"
STANDIN
chmod +x "$work/prefix/bin/vantor-start" "$work/prefix/bin/vantor"

# A fresh home; runs the launcher (through a symbolic link, as from a menu's PATH) there.
fresh_home() {
    home="$work/home $1"
    rm -rf "$home"
    mkdir -p "$home"
}
start() {
    ln -sf "$work/prefix/bin/vantor-start" "$work/link"
    HOME="$home" XDG_CONFIG_HOME='' "$work/link" "$@" 2>&1
}

fresh_home "no dirs file"
check "no documents folder: ~/Vantor" "$home/Vantor --flag" "$(start --flag)"
check "the template is seeded" "same" "$(cmp -s "$template" "$home/Vantor/config.ini" && echo same)"

fresh_home "documents"
mkdir -p "$home/.config"
# shellcheck disable=SC2016 # the file holds $HOME literally, as the desktop writes it
echo 'XDG_DOCUMENTS_DIR="$HOME/Dokumenty Jiří"' > "$home/.config/user-dirs.dirs"
check "documents folder named: its Vantor" "$home/Dokumenty Jiří/Vantor " "$(start)"

fresh_home "documents is home"
mkdir -p "$home/.config"
# shellcheck disable=SC2016
echo 'XDG_DOCUMENTS_DIR="$HOME/"' > "$home/.config/user-dirs.dirs"
check "documents folder is the home: ~/Vantor" "$home/Vantor " "$(start)"

fresh_home "kept settings"
mkdir -p "$home/Vantor"
echo "[Vantor]" > "$home/Vantor/config.ini"
start > /dev/null
check "an existing config.ini is kept" "[Vantor]" "$(cat "$home/Vantor/config.ini")"

check "no HOME: refused" "1" "$(env -u HOME "$work/prefix/bin/vantor-start" > /dev/null 2>&1; echo $?)"

checks_done
