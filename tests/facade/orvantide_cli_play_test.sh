#!/bin/bash
# tools/orvantide-cli end to end with a file: in two private test hosts joined by a veth pair,
# `orvantide-cli play` in host 1 plays a short movie on gmediarender of host 2 until the
# renderer reports PLAYING; `pause` (twice: pause, then resume), `seek` and `stop`, each a
# process of its own, reach the renderer through the device-and-media API and are carried
# out; the playing process sees each change and ends by itself after the stop.
# Skips when the tool, gmediarender, ffmpeg or the test hosts are not available.
set -u
source "$(dirname "$0")/../support/cli-renderer-hosts.sh"
cli_hosts_setup "CLI Play Renderer" gmediarender ffmpeg

mkdir -p "$OUT/media"
ffmpeg -v error -f lavfi -i testsrc=duration=30:size=320x240:rate=25 -f lavfi -i sine=duration=30 \
    -c:v mpeg4 -c:a aac -movflags +faststart -shortest -y "$OUT/media/movie.mp4" ||
    fail "ffmpeg could not make the movie"

# Host 1: the player, then the commands, each a process of its own.
controller='
host1_prepare
cli() { local cmd=$1; shift; "$BIN" "$cmd" --device "$NAME" --interface "$NETNS_IFACE" --timeout "$(scaled 15)" "$@"; }
cli play "$OUT/media/movie.mp4" 2>"$OUT/play.log" &
player=$!
if waitfor "$OUT/play.log" "state PLAYING" 45; then
    cli pause 2>"$OUT/pause.log"; echo $? >"$OUT/pause.rc"
    waitfor "$OUT/play.log" "state PAUSED" 10
    cli pause 2>"$OUT/resume.log"; echo $? >"$OUT/resume.rc"
    cli seek 12 2>"$OUT/seek.log"; echo $? >"$OUT/seek.rc"
    cli stop 2>"$OUT/stop.log"; echo $? >"$OUT/stop.rc"
fi
finish $player player 15
'
cli_hosts_run 200 player.rc "$controller"

grep -q 'state PLAYING' "$OUT/play.log" || fail "the renderer did not report PLAYING"
expect pause 0 'pause done; state PAUSED'
expect resume 0 'pause done; state PLAYING'
expect seek 0 'seek done'
expect stop 0 'stop done; state STOPPED'
grep -q 'state PAUSED' "$OUT/play.log" || fail "the player did not see the pause"
[ "$(cat "$OUT/player.rc")" = 0 ] || fail "the player did not end by itself after the stop ($(cat "$OUT/player.rc"))"
grep -q 'state STOPPED' "$OUT/play.log" || fail "the player did not see the stop"
echo "PASS: play, pause, resume, seek and stop on gmediarender"
