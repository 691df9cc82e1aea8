#!/bin/bash
# scripts/install-deps app (what scripts/run calls) asks apt for the application's packages
# only, none of the tests' peers or daemons, and stops no process. Runs the script against a
# stand-in apt on a machine that has nothing installed; its service policy file goes to a
# private /usr/sbin. Skips without root or unshare.
set -u
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null; then echo "SKIP: needs root and unshare"; exit 77; fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; cat "$out/run.log" 2>/dev/null; exit 1; }
mkdir "$out/bin"
printf '#!/bin/sh\necho "$*" >>"%s/apt.log"\n' "$out" >"$out/bin/apt-get"
printf '#!/bin/sh\nexit 1\n' >"$out/bin/dpkg-query"     # nothing is installed
printf '#!/bin/sh\necho "$*" >>"%s/kill.log"\n' "$out" >"$out/bin/pkill"   # stopping by name
chmod +x "$out/bin"/*
unshare -m -- bash -c 'mount -t tmpfs none /usr/sbin && PATH="$0/bin:$PATH" "$1/scripts/install-deps" app' \
    "$out" "$here" >"$out/run.log" 2>&1 || { grep -q "Operation not permitted" "$out/run.log" && { echo "SKIP: no mount namespace"; exit 77; }; fail "install-deps app failed"; }

install=$(grep '^install ' "$out/apt.log") || fail "no apt install"
for wanted in qt6-base-dev cmake ninja-build libpulse-dev libupnp-dev; do
    [[ " $install " == *" $wanted "* ]] || fail "$wanted is not installed"
done
for unwanted in gmediarender rygel-playbin nginx avahi-daemon pulseaudio clang python3-pychromecast xvfb nodejs npm; do
    [[ " $install " == *" $unwanted "* ]] && fail "a test package is installed: $unwanted"
done
[ -e "$out/kill.log" ] && fail "a process was stopped: $(cat "$out/kill.log")"
echo "PASS: the application's packages only, nothing stopped"
