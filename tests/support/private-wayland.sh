#!/usr/bin/env bash
# A private Wayland desktop for the capture tests: a session bus, PipeWire with WirePlumber, GNOME's
# compositor headless on a virtual monitor (software rendering: no GPU needed), and the tests'
# own desktop portal in front of the compositor's screen cast (fake-screencast-portal.py). Every
# socket lives in a runtime folder of its own; nothing touches the user's session.
#
#   private-wayland.sh [WIDTHxHEIGHT]              prints the environment that reaches it
#                                                  (KEY=VALUE lines), then "ready"; runs until
#                                                  its standard input closes
#   private-wayland.sh [WIDTHxHEIGHT] -- CMD...    runs CMD in it, exits with CMD's status
#
# Exit status 77 with "missing: TOOL" when a tool of the rig is not installed; 1 with the
# daemons' logs when the rig does not come up (a failure, not a skip).
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
size=1280x720
if [ $# -gt 0 ] && [ "$1" != "--" ]; then size=$1; shift; fi

for tool in dbus-daemon pipewire wireplumber mutter /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool"; exit 77; }
done
/usr/bin/python3 -c 'import dbus, gi; gi.require_version("Gtk", "3.0"); from gi.repository import Gtk' \
    2>/dev/null || { echo "missing: python3-dbus, python3-gi or gir1.2-gtk-3.0"; exit 77; }

dir=$(mktemp -d /tmp/orvantide-wayland.XXXXXX)
pids=()
cleanup() {
    local pid
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
    for pid in "${pids[@]}"; do
        for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null
    done
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 1' TERM INT HUP

fail() {
    echo "rig failed: $1" >&2
    for log in "$dir"/*.log; do echo "--- $log" >&2; tail -n 20 "$log" >&2; done
    exit 1
}

# wait_up: a daemon of the rig gets a minute to come up, as the desktop's servers do.
. "$here/private-desktop.sh"

export XDG_RUNTIME_DIR="$dir/run" HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config"
mkdir -p "$XDG_RUNTIME_DIR" "$HOME" && chmod 700 "$XDG_RUNTIME_DIR"
export PIPEWIRE_RUNTIME_DIR="$XDG_RUNTIME_DIR" XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME
export WAYLAND_DISPLAY=wayland-orvantide DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"
unset DISPLAY PULSE_SERVER

dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" >"$dir/dbus.log" 2>&1 &
pids+=($!)
wait_up dbus-send --session --dest=org.freedesktop.DBus --type=method_call --print-reply / \
    org.freedesktop.DBus.GetId || fail "the session bus did not start"

pipewire >"$dir/pipewire.log" 2>&1 &
pids+=($!)
wait_up test -S "$XDG_RUNTIME_DIR/pipewire-0" || fail "PipeWire did not start"
wireplumber >"$dir/wireplumber.log" 2>&1 &
pids+=($!)

LIBGL_ALWAYS_SOFTWARE=1 mutter --headless --wayland --no-x11 --wayland-display="$WAYLAND_DISPLAY" \
    --virtual-monitor "$size" >"$dir/mutter.log" 2>&1 &
pids+=($!)
wait_up test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" || fail "the compositor did not start"
wait_up dbus-send --session --dest=org.gnome.Mutter.ScreenCast --type=method_call --print-reply \
    /org/gnome/Mutter/ScreenCast org.freedesktop.DBus.Peer.Ping || fail "the compositor has no screen cast"

/usr/bin/python3 "$here/fake-screencast-portal.py" >"$dir/portal.out" 2>"$dir/portal.log" &
pids+=($!)
wait_up grep -q ready "$dir/portal.out" || fail "the portal did not start"

if [ "${1:-}" = "--" ]; then
    shift
    "$@"
    exit $?
fi
for key in XDG_RUNTIME_DIR PIPEWIRE_RUNTIME_DIR XDG_SESSION_TYPE XDG_CURRENT_DESKTOP WAYLAND_DISPLAY \
           DBUS_SESSION_BUS_ADDRESS; do
    echo "$key=${!key}"
done
echo "RIG_DIR=$dir"
echo ready
while read -r _; do :; done
