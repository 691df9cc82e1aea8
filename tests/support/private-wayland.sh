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

# What the compositor was doing when it did not come up (on standard error): how it ended, or
# the state of each of its threads and their stacks, so that a compositor held up on a busy
# machine can be told from one that waits for something of the rig. Its own account of its
# start is in mutter.log (its debug output, above).
compositor_state() {
    echo "--- mutter (pid $mutter)" >&2
    if ! kill -0 "$mutter" 2>/dev/null; then
        wait "$mutter"
        echo "mutter ended with status $?" >&2
        return
    fi
    local task
    for task in /proc/"$mutter"/task/*; do
        echo "thread ${task##*/} $(cat "$task/comm" 2>/dev/null): state $(sed 's/.*) //' "$task/stat" 2>/dev/null | cut -d' ' -f1)," \
            "waits in $(cat "$task/wchan" 2>/dev/null)" >&2
    done
    command -v gdb >/dev/null || { echo "(no gdb for its stacks)" >&2; return; }
    timeout "$(scaled 60)" gdb -q -batch -nx -p "$mutter" -ex "thread apply all bt" 2>&1 |
        grep -Ev '^\[(New LWP|Thread debugging|Inferior)|^Using host libthread_db|^warning: ' >&2
}

# wait_up: a daemon of the rig gets a minute to come up, as the desktop's servers do (longer
# in a slower build: scaled).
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

# The compositor tells each step of its start (GLib's debug lines and its own of the display,
# its renderer and Wayland), with times: where it stopped is the last line of mutter.log.
start_compositor() {
    MUTTER_DEBUG=kms,render,wayland,dbus G_MESSAGES_DEBUG=all LIBGL_ALWAYS_SOFTWARE=1 \
        mutter --headless --wayland --no-x11 --wayland-display="$WAYLAND_DISPLAY" \
        --virtual-monitor "$size" >>"$dir/mutter.log" 2>&1 &
    mutter=$!
    pids+=($mutter)
}

# The CPU time the compositor has used, in clock ticks.
compositor_ticks() {
    sed 's/.*) //' "/proc/$mutter/stat" 2>/dev/null | awk '{ print $12 + $13 }'
}

# Waits for the compositor's socket: up to two minutes, longer in a slower build. A compositor
# that made no socket and used no CPU time for a while waits for something that will not
# come: what it was doing goes to standard error and a new one takes its place (twice at most).
compositor_up() {
    local deadline=$((SECONDS + $(scaled 120))) still=$(scaled 20) restarts=0 ticks last moved=$SECONDS
    start_compositor
    until test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"; do
        [ "$SECONDS" -lt "$deadline" ] && kill -0 "$mutter" 2>/dev/null || return 1
        ticks=$(compositor_ticks)
        [ "$ticks" != "${last:-}" ] && last=$ticks moved=$SECONDS
        if [ $((SECONDS - moved)) -ge "$still" ] && [ "$restarts" -lt 2 ]; then
            echo "the compositor made no socket and used no CPU time for ${still} s; started again" >&2
            compositor_state
            kill -KILL "$mutter" 2>/dev/null
            wait "$mutter" 2>/dev/null
            echo "--- started again" >>"$dir/mutter.log"
            restarts=$((restarts + 1)) last="" moved=$SECONDS
            start_compositor
        fi
        sleep 0.1
    done
}
compositor_up || { compositor_state; fail "the compositor did not start"; }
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
