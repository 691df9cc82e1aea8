#!/bin/bash
# tools/orvantide-cli end to end with a file: in two private test hosts joined by a veth pair,
# `orvantide-cli play` in host 1 plays a short movie on gmediarender of host 2 until the
# renderer reports PLAYING; `pause` (twice: pause, then resume), `seek` and `stop`, each a
# process of its own, reach the renderer through the device-and-media API and are carried
# out; the playing process sees each change and ends by itself after the stop.
# Skips when the tool, gmediarender, ffmpeg or the test hosts are not available.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
build="${ORVANTIDE_BINARY_DIR:-$here/../../build}"
bin="$build/tools/orvantide-cli"
hosts="$here/../support/netns-hosts"
for tool in gmediarender ffmpeg; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool not available"; exit 0; }
done
[ -x "$bin" ] || { echo "SKIP: orvantide-cli not built"; exit 0; }
out=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; for f in "$out"/*.log; do echo "--- $f"; tail -n 25 "$f"; done; exit 1; }

mkdir -p "$out/media"
ffmpeg -v error -f lavfi -i testsrc=duration=30:size=320x240:rate=25 -f lavfi -i sine=duration=30 \
    -c:v mpeg4 -c:a aac -movflags +faststart -shortest -y "$out/media/movie.mp4" ||
    fail "ffmpeg could not make the movie"

/usr/bin/python3 "$here/gmediarender_capabilities.py" "$here/../.." "$out/home1" ||
    fail "cannot write the capability list"
uuid=$(cat /proc/sys/kernel/random/uuid)
export BIN="$bin" OUT="$out" UUID="$uuid" NAME="CLI Play Renderer"
# Host 1: the player, then the commands, each a process of its own.
controller='
for _ in $(seq 100); do [ -z "$(ip -6 addr show tentative)" ] && break; sleep 0.1; done
export ORVANTIDE_HOME="$OUT/home1"
cli() { local cmd=$1; shift; "$BIN" "$cmd" --device "$NAME" --interface "$NETNS_IFACE" --timeout 15 "$@"; }
waitfor() { for _ in $(seq $(($3 * 10))); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done; return 1; }
cli play "$OUT/media/movie.mp4" 2>"$OUT/play.log" &
player=$!
if waitfor "$OUT/play.log" "state PLAYING" 45; then
    cli pause 2>"$OUT/pause.log"; echo $? >"$OUT/pause.rc"
    waitfor "$OUT/play.log" "state PAUSED" 10
    cli pause 2>"$OUT/resume.log"; echo $? >"$OUT/resume.rc"
    cli seek 12 2>"$OUT/seek.log"; echo $? >"$OUT/seek.rc"
    cli stop 2>"$OUT/stop.log"; echo $? >"$OUT/stop.rc"
fi
for _ in $(seq 150); do kill -0 $player 2>/dev/null || break; sleep 0.1; done
if kill -0 $player 2>/dev/null; then kill $player; wait $player; echo running >"$OUT/player.rc"
else wait $player; echo $? >"$OUT/player.rc"; fi
'
renderer='exec gmediarender -I "$NETNS_IFACE" -u "$UUID" -f "$NAME" \
    --gstout-videopipe "fakesink sync=true" --gstout-audiopipe "fakesink sync=true" >"$OUT/renderer.log" 2>&1'
"$hosts" run -m 1 -t 200 -- "$controller" "$renderer" 2>"$out/hosts.log"
rc=$?
if [ ! -f "$out/player.rc" ]; then
    grep -q 'Operation not permitted\|must be root\|cannot create' "$out/hosts.log" && { echo "SKIP: no test hosts"; exit 0; }
    fail "the test hosts did not run (status $rc)"
fi

grep -q 'state PLAYING' "$out/play.log" || fail "the renderer did not report PLAYING"
expect() {  # command, exit status, text of its last line
    [ "$(cat "$out/$1.rc" 2>/dev/null)" = "$2" ] || fail "$1 exited with $(cat "$out/$1.rc" 2>/dev/null)"
    grep -q "$3" "$out/$1.log" || fail "$1 did not report '$3'"
}
expect pause 0 'pause done; state PAUSED'
expect resume 0 'pause done; state PLAYING'
expect seek 0 'seek done'
expect stop 0 'stop done; state STOPPED'
grep -q 'state PAUSED' "$out/play.log" || fail "the player did not see the pause"
[ "$(cat "$out/player.rc")" = 0 ] || fail "the player did not end by itself after the stop ($(cat "$out/player.rc"))"
grep -q 'state STOPPED' "$out/play.log" || fail "the player did not see the stop"
echo "PASS: play, pause, resume, seek and stop on gmediarender"
