#!/bin/bash
# A Wayland session mirrored to a real renderer through the whole road: in two private test
# hosts joined by a veth pair, host 1 runs the private Wayland desktop (GNOME's compositor
# headless, PipeWire, the tests' own desktop portal; tests/support/private-wayland.sh) with a
# window of one colour, and `orvantide-cli mirror` (no X display: the desktop portal's screen
# cast) mirrors it to gmediarender in host 2. Once the whole screen (a red fullscreen window),
# once a window chosen in the portal's picker (a blue 400x300 window, fitted into the 16:9
# stream between black bars). The renderer must stay PLAYING with its position moving on, and
# our live transport stream, read again over loopback, must show the colour. Skips when a tool
# or the test hosts are not available.
set -u
source "$(dirname "$0")/../support/cli-renderer-hosts.sh"
cli_hosts_setup "Wayland Mirror Renderer" gmediarender mutter pipewire wireplumber gdbus curl ffmpeg ffprobe
export RIG="$support_dir/private-wayland.sh" COLOUR_WINDOW="$support_dir/wayland-colour-window.py"

# The centre pixel (and one near the left edge) of a frame 2 s into $OUT/stream.ts, as "R G B".
# The stream starts at a key frame made for its reader and holds few others (the encoder
# refreshes gradually), so it is decoded from its start rather than entered by a seek.
pixel() {
    ffmpeg -v error -i "$OUT/stream.ts" -ss 2 -frames:v 1 -vf "crop=2:2:$1:ih/2,format=rgb24" -f rawvideo - |
        od -An -tu1 -N3 | awk '{ print $1, $2, $3 }'
}

# mirror_wayland SOURCE COLOUR [SIZE]: SOURCE is what the user picks, "monitor" or "window".
mirror_wayland() {
    export SOURCE=$1 COLOUR=$2 SIZE=${3:-}
    local controller='
host1_prepare
find_transport
export control transport
"$RIG" -- bash -c '"'"'
sleep 600 | GDK_BACKEND=wayland /usr/bin/python3 "$COLOUR_WINDOW" "$COLOUR" $SIZE >"$OUT/window.out" 2>"$OUT/window.log" &
waitfor "$OUT/window.out" shown 30 || { echo "the window did not show" >"$OUT/mirror.log"; echo 1 >"$OUT/mirror.rc"; exit; }
# The user picks in the picker of the portal: the whole screen, or the window.
gdbus call --session --dest org.freedesktop.portal.Desktop --object-path /org/orvantide/TestPortal \
    --method org.orvantide.TestPortal.SetNextStart "$SOURCE" >/dev/null
"$BIN" mirror --device "$NAME" --no-sound --interface "$NETNS_IFACE" --timeout "$(scaled 15)" 2>"$OUT/mirror.log" &
mirror=$!
if waitfor "$OUT/mirror.log" "state PLAYING" 90; then
    soak 5
    save_mirror_stream
    "$BIN" stop --device "$NAME" --interface "$NETNS_IFACE" --timeout "$(scaled 15)" 2>"$OUT/stop.log"
    echo $? >"$OUT/stop.rc"
fi
finish $mirror mirror 20
pkill -P $$ sleep
'"'"'
'
    cli_hosts_run 240 mirror.rc "$controller"
    grep -q 'state PLAYING' "$OUT/mirror.log" || fail "the renderer did not report PLAYING"
    grep -q 'Screen cast of the desktop portal' "$OUT/mirror.log" || fail "the capture did not use the portal"
    check_soak 5 8
    grep -Eq 'GET /mirror/[0-9a-f]{40} HTTP' "$OUT/mirror.log" || fail "the renderer did not fetch /mirror/<40 hex>"
    [ -s "$OUT/stream.ts" ] || fail "the stream could not be read again over loopback"
    [ "$(cat "$OUT/stop.rc")" = 0 ] || fail "stop exited with $(cat "$OUT/stop.rc")"
    [ "$(cat "$OUT/mirror.rc")" = 0 ] || fail "the mirroring process did not end by itself ($(cat "$OUT/mirror.rc"))"
}

# The colour check: "R G B" within 40 of the expected values.
near() {
    echo "$1 $2" | awk '{ exit !(($1-$4)^2 < 1600 && ($2-$5)^2 < 1600 && ($3-$6)^2 < 1600) }'
}

mirror_wayland monitor "#ff0000"
centre=$(pixel iw/2)
near "$centre" "255 0 0" || fail "the mirrored screen is not red at its centre ('$centre')"

cli_hosts_row window
mirror_wayland window "#0000ff" 400x300
centre=$(pixel iw/2)
edge=$(pixel iw/20)
near "$centre" "0 0 255" || fail "the mirrored window is not blue at its centre ('$centre')"
near "$edge" "0 0 0" || fail "the mirrored window is not fitted between black bars ('$edge' at the left)"
echo "PASS: a Wayland screen and a chosen window mirror to gmediarender through the desktop portal"
