#!/bin/bash
# `orvantide-cli mirror` in a Wayland session can be stopped while the desktop's screen sharing
# prompt is open: in two private test hosts joined by a veth pair, host 1 runs the private
# Wayland desktop (tests/support/private-wayland.sh) whose portal leaves its picker open, and
# the tool mirrors to gmediarender in host 2. Once the picker is open the tool gets SIGINT (in
# a second run SIGTERM). It must end within 10 s (the portal's own limit is 300 s) with status
# 0; the portal must have seen the picker's request and its session closed; and the renderer,
# asked directly, must be stopped, never asked to play. In a third run SIGINT comes as the
# tool begins to ask the portal, before the picker opens (held there by gdb): it must end at
# once all the same (the wait for a prompt that does not close is 5 s), and the picker must be
# closed or never opened, with no session left. Skips when a tool or the test hosts are not
# available.
set -u
source "$(dirname "$0")/../support/cli-renderer-hosts.sh"
cli_hosts_setup "Wayland Prompt Renderer" gmediarender mutter pipewire wireplumber gdbus curl gdb
export RIG="$support_dir/private-wayland.sh"

for row in INT TERM early; do
    cli_hosts_row "$row"
    signal=${row/early/INT}
    export SIGNAL=$signal ROW=$row
    controller='
host1_prepare
find_transport
"$RIG" -- bash -c '"'"'
portal() {
    gdbus call --session --dest org.freedesktop.portal.Desktop --object-path /org/orvantide/TestPortal \
        --method org.orvantide.TestPortal.$1 "${@:2}"
}
portal SetNextStart wait >/dev/null
arguments=(mirror --device "$NAME" --no-sound --interface "$NETNS_IFACE" --timeout "$(scaled 15)")
if [ "$ROW" = early ]; then
    # The moment is held in place by the debugger: the thread of the tool that asks the portal
    # stops as it begins; the signal comes, and that thread is held for a second more while
    # the others run (the tool acts on the signal meanwhile); then it goes on. LeakSanitizer
    # cannot look at a process under a debugger: an AddressSanitizer build leaves its check out
    # of this run only.
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" gdb -q -batch -nx -ex "handle all nostop noprint pass" -ex "handle SIGINT nostop noprint pass" \
        -ex "break ScreenCastSource::prepare" -ex run -ex delete \
        -ex "python import os, signal; os.kill(gdb.selected_inferior().pid, signal.SIGINT)" \
        -ex "call (int)usleep(1000000)" -ex continue -ex "quit \$_exitcode" \
        --args "$BIN" "${arguments[@]}" >"$OUT/gdb.log" 2>"$OUT/mirror.log" &
    mirror=$!
    for _ in $(seq 6000); do grep -q "Breakpoint 1, " "$OUT/gdb.log" && break; sleep 0.01; done
else
    "$BIN" "${arguments[@]}" 2>"$OUT/mirror.log" &
    mirror=$!
    for _ in $(seq 600); do portal PickerOpen | grep -q true && break; sleep 0.1; done
    portal PickerOpen >"$OUT/before.txt"
    kill -$SIGNAL $mirror
fi
signalled=$(date +%s%N)
# Not `finish`: its SIGTERM could be ignored as well.
for _ in $(seq 100); do kill -0 $mirror 2>/dev/null || break; sleep 0.1; done
echo $((($(date +%s%N) - signalled) / 1000000)) >"$OUT/ended-ms.txt"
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

    if [ "$row" = early ]; then
        grep -q "Breakpoint 1, " "$OUT/gdb.log" || fail "the tool did not begin to ask the portal"
        ended=$(cat "$OUT/ended-ms.txt")
        [ "$ended" -lt 4000 ] ||
            fail "SIGINT before the prompt opened ended the tool $ended ms after (held 1 s, then at once: within 4 s)"
    else
        grep -q true "$OUT/before.txt" || fail "the portal's picker did not open"
    fi
    rc=$(cat "$OUT/mirror.rc")
    [ "$rc" = 0 ] || fail "after SIG$signal during the prompt the tool ended with '$rc' (running: not within 10 s)"
    grep -q false "$OUT/picker.txt" || fail "the picker is still open after SIG$signal"
    grep -q "uint32 0" "$OUT/sessions.txt" ||
        fail "the portal's session was not closed ($(cat "$OUT/sessions.txt") open)"
    state=$(grep -o "<CurrentTransportState>[^<]*" "$OUT/after.xml" 2>/dev/null | cut -d">" -f2)
    [ "$state" = STOPPED ] || fail "the renderer is \"$state\" after SIG$signal"
    grep -q "Play mirror://" "$OUT/mirror.log" && fail "the renderer was asked to play"
done
echo "PASS: SIGINT and SIGTERM end a mirror that waits for the desktop's prompt, and close the prompt, also when they come before it opens"
