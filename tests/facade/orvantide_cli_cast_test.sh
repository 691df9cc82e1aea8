#!/bin/bash
# tools/orvantide-cli with a Cast device end to end: in two private test hosts joined by a
# veth pair, host 2 runs the fake Cast receiver (tests/peers/cast-receiver.js) and host 1 an
# avahi-daemon on a system bus of its own that announces it as a Cast service of host 2.
# `orvantide-cli list` finds it as a cast device; `mirror` of a private Xvfb display and
# `play` of a file each launch our receiver app, load a stream that the receiver fetches from
# our server (status 200) and report PLAYING; an interrupted mirror stops the receiver's media;
# a `pause` from another process while `play` plays fails at once and says why.
# Skips when a tool or the test hosts are not available.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
build="${ORVANTIDE_BINARY_DIR:-$here/../../build}"
bin="$build/tools/orvantide-cli"
hosts="$here/../support/netns-hosts"
source "$here/../support/time-scale.sh"
for tool in node openssl Xvfb ffmpeg dbus-daemon avahi-daemon avahi-publish avahi-browse unshare; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool not available"; exit 77; }
done
[ -x "$bin" ] || { echo "SKIP: orvantide-cli not built"; exit 77; }
[ -d "$here/../peers/node_modules/castv2" ] || { echo "SKIP: the npm peers are not installed"; exit 77; }
out=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; for f in "$out"/*.log "$out"/receiver.out; do echo "--- $f"; tail -n 25 "$f"; done; exit 1; }

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$out/key.pem" -out "$out/cert.pem" -days 1 \
    -subj /CN=cast >/dev/null 2>&1 || fail "openssl could not make a certificate"
mkdir -p "$out/media"
ffmpeg -v error -f lavfi -i testsrc=duration=10:size=320x240:rate=25 -c:v libx264 -pix_fmt yuv420p \
    -movflags +faststart -y "$out/media/clip.mp4" || fail "ffmpeg could not make the clip"
cat >"$out/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$out/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/><allow own="*"/><allow send_destination="*"/><allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
printf '[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=vh1\nenable-dbus=yes\n[wide-area]\nenable-wide-area=no\n[publish]\npublish-workstation=no\npublish-hinfo=no\n' \
    >"$out/avahi.conf"

export BIN="$bin" OUT="$out" RECEIVER="$here/../peers/cast-receiver.js"
controller='
set -u
waitfor() { for _ in $(seq "$(scaled $(($3 * 10)))"); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done; return 1; }
waitfor "$OUT/receiver.out" "\"ready\"" 30 || { echo "no receiver" >"$OUT/setup.log"; exit 1; }
port=$(sed -n "s/.*\"castPort\":\([0-9]*\).*/\1/p" "$OUT/receiver.out" | head -n 1)
dbus-daemon --config-file="$OUT/bus.conf" --nofork >"$OUT/bus.log" 2>&1 &
for _ in $(seq "$(scaled 600)"); do [ -S "$OUT/bus" ] && break; sleep 0.1; done
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$OUT/bus"
unshare -m sh -c "mkdir -p /run/avahi-daemon && mount -t tmpfs tmpfs /run/avahi-daemon && \
    exec avahi-daemon --no-chroot --no-drop-root --no-rlimits -f $OUT/avahi.conf" >"$OUT/avahi.log" 2>&1 &
for _ in $(seq "$(scaled 600)"); do timeout 5 avahi-browse -at >/dev/null 2>&1 && break; sleep 0.1; done
avahi-publish -a -R cast-fake.local 10.77.0.2 >"$OUT/publish-address.log" 2>&1 &
avahi-publish-service -H cast-fake.local "Fake Cast" _googlecast._tcp "$port" >"$OUT/publish.log" 2>&1 &
export ORVANTIDE_HOME="$OUT/home1"
"$BIN" list --interface vh1 --timeout "$(scaled 10)" >"$OUT/list" 2>"$OUT/list.log"
name=$(awk -F "\t" "\$2 == \"cast\" { print \$1; exit }" "$OUT/list")
[ -n "$name" ] || { echo "no cast device listed" >"$OUT/setup.log"; exit 1; }
echo "$name" >"$OUT/name"

exec 5>"$OUT/display"
Xvfb -displayfd 5 -screen 0 640x360x24 -nolisten tcp -noreset >"$OUT/xvfb.log" 2>&1 &
for _ in $(seq "$(scaled 600)"); do [ -s "$OUT/display" ] && break; sleep 0.1; done
display=":$(head -n 1 "$OUT/display" | tr -d "[:space:]")"
"$BIN" mirror --device "$name" --display "$display" --no-sound --interface vh1 --timeout "$(scaled 15)" 2>"$OUT/mirror.log" &
mirror=$!
# The first fragments of the stream reach the receiver a few seconds after the start.
waitfor "$OUT/mirror.log" "state PLAYING" 60 && waitfor "$OUT/receiver.out" "\"fetched\"" 30
kill -INT $mirror
for _ in $(seq "$(scaled 200)"); do kill -0 $mirror 2>/dev/null || break; sleep 0.1; done
if kill -0 $mirror 2>/dev/null; then kill $mirror; wait $mirror; echo running >"$OUT/mirror.rc"
else wait $mirror; echo $? >"$OUT/mirror.rc"; fi

"$BIN" play --device "$name" --interface vh1 --timeout "$(scaled 15)" "$OUT/media/clip.mp4" 2>"$OUT/play.log" &
player=$!
waitfor "$OUT/play.log" "state PLAYING" 60 && waitfor "$OUT/receiver.out" "clip.mp4\",\"status" 30
# Another process cannot command the Cast session of this one: it says so at once.
start=$(date +%s)
"$BIN" pause --device "$name" --interface vh1 --timeout "$(scaled 15)" 2>"$OUT/pause.log"
echo $? >"$OUT/pause.rc"
echo $(($(date +%s) - start)) >"$OUT/pause.secs"
kill -INT $player
for _ in $(seq "$(scaled 200)"); do kill -0 $player 2>/dev/null || break; sleep 0.1; done
if kill -0 $player 2>/dev/null; then kill $player; wait $player; echo running >"$OUT/play.rc"
else wait $player; echo $? >"$OUT/play.rc"; fi
'
# The receiver ends when its input closes; a fifo that nobody writes keeps it open until the
# hosts are removed.
receiver='mkfifo "$OUT/in"; exec 3<>"$OUT/in"; exec node "$RECEIVER" --host "$NETNS_ADDR" \
    --cert "$OUT/cert.pem" --key "$OUT/key.pem" <"$OUT/in" >"$OUT/receiver.out" 2>"$OUT/receiver.log"'
"$hosts" run -m 1 -t 240 -- "$controller" "$receiver" 2>"$out/hosts.log"
rc=$?
if [ ! -f "$out/name" ]; then
    grep -q 'Operation not permitted\|must be root\|cannot create' "$out/hosts.log" && { echo "SKIP: no test hosts"; exit 77; }
    fail "the Cast device was not found (status $rc)"
fi

grep -q 'state PLAYING' "$out/mirror.log" || fail "mirroring did not reach PLAYING"
grep -q '"type":"LAUNCH","appId":"E6F0B574"\|"appId":"E6F0B574"' "$out/receiver.out" || fail "our receiver app was not launched"
grep -q '"event":"fetched","url":"http://10.77.0.1:[0-9]*/[^"]*","status":200' "$out/receiver.out" ||
    fail "the receiver did not fetch a stream from our server"
grep -q '"type":"STOP"' "$out/receiver.out" || fail "the interrupted mirror did not stop the receiver's media"
[ "$(cat "$out/mirror.rc")" = 0 ] || fail "mirror exited with $(cat "$out/mirror.rc")"
grep -q 'state PLAYING' "$out/play.log" || fail "the file did not reach PLAYING"
grep -q '"event":"fetched","url":"http://10.77.0.1:[0-9]*/[^"]*clip.mp4","status":200' "$out/receiver.out" ||
    fail "the receiver did not fetch the file from our server"
[ "$(cat "$out/play.rc")" = 0 ] || fail "play exited with $(cat "$out/play.rc")"
[ "$(cat "$out/pause.rc")" = 1 ] || fail "pause from another process exited with $(cat "$out/pause.rc")"
grep -q 'a Cast device takes it only from the process that plays on it' "$out/pause.log" ||
    fail "pause from another process did not say why it failed"
[ "$(cat "$out/pause.secs")" -lt 20 ] || fail "pause from another process took $(cat "$out/pause.secs") s to fail"
echo "PASS: list, mirror and play with the fake Cast receiver"
