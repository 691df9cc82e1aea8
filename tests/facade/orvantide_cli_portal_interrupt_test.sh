#!/bin/bash
# `orvantide-cli mirror` in a Wayland session can be stopped while the desktop's screen sharing
# prompt is open: in two private test hosts joined by a veth pair, host 1 runs the private
# Wayland desktop (tests/support/private-wayland.sh) whose portal leaves its picker open, and
# the tool mirrors to gmediarender in host 2. Once the picker is open the tool gets SIGINT (in
# a second run SIGTERM). It must end within 10 s (the portal's own limit is 300 s) with status
# 0; the portal must have seen the picker's request and its session closed; and the renderer,
# asked directly, must be stopped, never asked to play. Skips when a tool or the test hosts are
# not available.
set -u
source "$(dirname "$0")/../support/cli-renderer-hosts.sh"
cli_hosts_setup "Wayland Prompt Renderer" gmediarender mutter pipewire wireplumber gdbus curl
export RIG="$support_dir/private-wayland.sh"

for signal in INT TERM; do
    cli_hosts_row "$signal"
    export SIGNAL=$signal
    controller='
host1_prepare
find_transport
"$RIG" -- bash -c '"'"'
portal() {
    gdbus call --session --dest org.freedesktop.portal.Desktop --object-path /org/orvantide/TestPortal \
        --method org.orvantide.TestPortal.$1 "${@:2}"
}
portal SetNextStart wait >/dev/null
"$BIN" mirror --device "$NAME" --no-sound --interface "$NETNS_IFACE" --timeout 15 2>"$OUT/mirror.log" &
mirror=$!
for _ in $(seq 600); do portal PickerOpen | grep -q true && break; sleep 0.1; done
portal PickerOpen >"$OUT/before.txt"
kill -$SIGNAL $mirror
# Not `finish`: its SIGTERM could be ignored as well.
for _ in $(seq 100); do kill -0 $mirror 2>/dev/null || break; sleep 0.1; done
if kill -0 $mirror 2>/dev/null; then
    echo running >"$OUT/mirror.rc"
    kill -KILL $mirror
    wait $mirror
else
    wait $mirror
    echo $? >"$OUT/mirror.rc"
fi
portal PickerOpen >"$OUT/picker.txt"
portal OpenSessions >"$OUT/sessions.txt"
'"'"'
ask GetTransportInfo >"$OUT/after.xml"
'
    cli_hosts_run 150 mirror.rc "$controller"

    grep -q true "$OUT/before.txt" || fail "the portal's picker did not open"
    rc=$(cat "$OUT/mirror.rc")
    [ "$rc" = 0 ] || fail "after SIG$signal during the prompt the tool ended with '$rc' (running: not within 10 s)"
    grep -q false "$OUT/picker.txt" || fail "the picker is still open after SIG$signal"
    grep -q "uint32 0" "$OUT/sessions.txt" ||
        fail "the portal's session was not closed ($(cat "$OUT/sessions.txt") open)"
    state=$(grep -o "<CurrentTransportState>[^<]*" "$OUT/after.xml" 2>/dev/null | cut -d">" -f2)
    [ "$state" = STOPPED ] || fail "the renderer is \"$state\" after SIG$signal"
    grep -q "Play mirror://" "$OUT/mirror.log" && fail "the renderer was asked to play"
done
echo "PASS: SIGINT and SIGTERM end a mirror that waits for the desktop's prompt, and close the prompt"
