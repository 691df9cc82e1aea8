#!/bin/bash
# tools/orvantide-cli stops the device when it is interrupted: in two private test hosts joined
# by a veth pair, `orvantide-cli play` in host 1 plays a movie on gmediarender of host 2; once
# the renderer reports PLAYING the player gets SIGINT, ends with status 0, and the renderer,
# asked directly afterwards, is STOPPED: the Stop went out before the process ended.
# Skips when the tool, gmediarender, ffmpeg, curl or the test hosts are not available.
set -u
source "$(dirname "$0")/../support/cli-renderer-hosts.sh"
cli_hosts_setup "CLI Interrupt Renderer" gmediarender ffmpeg curl

mkdir -p "$OUT/media"
ffmpeg -v error -f lavfi -i testsrc=duration=60:size=320x240:rate=25 -f lavfi -i sine=duration=60 \
    -c:v mpeg4 -c:a aac -movflags +faststart -shortest -y "$OUT/media/movie.mp4" ||
    fail "ffmpeg could not make the movie"

controller='
host1_prepare
"$BIN" play --device "$NAME" --interface "$NETNS_IFACE" --timeout "$(scaled 15)" "$OUT/media/movie.mp4" 2>"$OUT/play.log" &
player=$!
if waitfor "$OUT/play.log" "state PLAYING" 45; then
    kill -INT $player
    finish $player player 30
    find_transport && ask GetTransportInfo >"$OUT/after.xml"
else
    finish $player player 1
fi
'
cli_hosts_run 150 player.rc "$controller"

grep -q 'state PLAYING' "$OUT/play.log" || fail "the renderer did not report PLAYING"
[ "$(cat "$OUT/player.rc")" = 0 ] || fail "the interrupted player exited with $(cat "$OUT/player.rc")"
state=$(grep -o "<CurrentTransportState>[^<]*" "$OUT/after.xml" 2>/dev/null | cut -d">" -f2)
[ "$state" = STOPPED ] || fail "the renderer is \"$state\" after the interrupt: no Stop was sent"
echo "PASS: an interrupted play stops gmediarender"
