#!/bin/bash
# Mirroring to Kodi end to end: Kodi's own DLNA renderer (a private Xvfb display, software GL,
# a private sound server and home in test host 2) plays the live stream of
# `orvantide-cli mirror` in host 1, whose private display shows a running clock (bench_latency
# draw: the milliseconds as two rows of blocks). Kodi asks HEAD, then a GET it drops after a
# moment, then the GET it plays; its display is looked at 10 times a second and the clock read
# off it. It must show the mirrored screen soon after PLAYING and keep it current: 30 s after
# PLAYING the picture is less than 2 s old (a picture that froze, or fell behind for good after
# a needless skip, is older). On a loaded machine Kodi may start with an older picture and keep
# that delay: then the picture may be up to 1 s older than Kodi's first; and when Kodi's own
# player stalls and buffers, no older than what the mirroring's catch-up leaves by design.
# `orvantide-cli stop` then ends the session: Kodi has no active player afterwards, and the
# stopped renderer's position opens no acceleration. Prints the seconds from PLAYING to the
# first picture (the goal, 2 s, is a figure here, not a test) and the picture's ages. Skips
# when Kodi, the tools, Xvfb or the test hosts are not available.
set -u
support="$(cd "$(dirname "$0")/../support" && pwd)"
source "$support/private-desktop.sh"
source_tree="$(cd "$support/../.." && pwd)"
build="${ORVANTIDE_BINARY_DIR:-$source_tree/build}"
require kodi Xvfb pulseaudio curl ffmpeg python3
[ -x "$build/tools/orvantide-cli" ] || { echo "SKIP: orvantide-cli not built"; exit 77; }
[ -x "$build/bench/bench_latency" ] || { echo "SKIP: bench_latency not built"; exit 77; }
OUT=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$OUT"' EXIT
export OUT BIN="$build/tools/orvantide-cli" CLOCK="$build/bench/bench_latency" SUPPORT="$support"
export KODI_LOG="$OUT/kodihome/.kodi/temp/kodi.log"  # Kodi's own log
# Kodi names its renderer after the device name and the host name.
export KODI_NAME="Kodi ($(hostname))"

fail() {
    echo "FAIL: $*"
    for f in "$OUT"/*.log; do echo "--- $f"; tail -n 20 "$f"; done
    grep -E "Unsupported|stream change|Opening stream|ERROR" "$KODI_LOG" 2>/dev/null | tail -n 20
    exit 1
}
# A JSON-RPC request of Kodi without parameters (a printf format for the method).
export KODI_RPC='{"jsonrpc":"2.0","id":1,"method":"%s"}'

# The clock on Kodi's display: reads 640x360 grey frames from standard input and prints, for
# each, the wall time it arrived (s) and the age of the clock drawn on it (ms, the monotonic
# clock that bench_latency draws: the same in every network namespace), or "-" when it shows
# no clock.
cat >"$OUT/clock-reader.py" <<'PY'
import sys, time
width, height, bits = 640, 360, 32
block = width // bits
frame = width * height
stdin = sys.stdin.buffer
while True:
    data = stdin.read(frame)
    if len(data) < frame:
        break
    now = time.monotonic()
    rows = [0, 0]
    for row in (0, 1):
        y = row * block + block // 2
        for bit in range(bits):
            rows[row] = (rows[row] << 1) | (data[y * width + bit * block + block // 2] > 128)
    age = "-"
    if rows[0] == rows[1] ^ 0xFFFFFFFF:
        age = str((int(now * 1000) - rows[0]) % (1 << 32))
    print("%.3f %s" % (time.time(), age), flush=True)
PY

# Kodi's settings: the UPnP renderer and the web server (JSON-RPC) on, nothing asked at start.
mkdir -p "$OUT/kodihome/.kodi/userdata" "$OUT/home1"
cat >"$OUT/kodihome/.kodi/userdata/guisettings.xml" <<'XML'
<settings version="2">
    <setting id="services.upnp">true</setting>
    <setting id="services.upnprenderer">true</setting>
    <setting id="services.webserver">true</setting>
    <setting id="services.webserverport">8080</setting>
    <setting id="services.webserverauthentication">false</setting>
    <setting id="services.devicename">Kodi</setting>
</settings>
XML
# The built-in capability list knows Kodi by its old name; Kodi reports modelName "Kodi".
/usr/bin/python3 - "$source_tree" "$OUT/home1" <<'PY' || fail "cannot write the capability list"
import os, plistlib, sys
source, home = sys.argv[1], sys.argv[2]
with open(os.path.join(source, "resources/capabilities/standard-capability-list.plist"), "rb") as f:
    caps = plistlib.load(f)
caps["Aliases"]["^Kodi$"] = "XBMC"
folder = os.path.join(home, ".local/share/Orvantide/Application Support/Orvantide/ORNXDLNA")
os.makedirs(folder, exist_ok=True)
with open(os.path.join(folder, "capabilities.plist"), "wb") as f:
    plistlib.dump(caps, f)
PY

# playing_time: when the renderer reported PLAYING, by the mirroring process's log.
playing_time() {
    local at
    at=$(grep -m 1 "Transport state has changed to ORNXDeviceTransportStatePlaying" "$OUT/mirror.log" | cut -d" " -f1,2)
    [ -n "$at" ] && date -d "$at" +%s.%N
}
# picture_since T: prints the time of the first look at Kodi's display at or after T (seconds)
# that shows the mirrored clock; false when there is none.
picture_since() {
    awk -v since="$1" '$1 >= since && $2 != "-" { print $1; found = 1; exit } END { exit !found }' "$OUT/looks"
}
# age_around T: the median age (ms) of the clock in the looks from T to T + 2 s that show it,
# and how many of the looks show it ("AGE SHOWN OF"); waits for the looks to come.
age_around() {
    for _ in $(seq 50); do
        awk -v t="$1" '$1 > t + 2 { found = 1 } END { exit !found }' "$OUT/looks" && break
        sleep 0.1
    done
    awk -v t="$1" '$1 >= t && $1 <= t + 2 { print ($2 == "-" ? -1 : $2) }' "$OUT/looks" | sort -n |
        awk '{ n++; if ($1 >= 0) a[++k] = $1 } END { print (k ? a[int((k + 1) / 2)] : -1), k + 0, n + 0 }'
}
# kodi_stalls: the times ("date time") at which the player of Kodi ran dry, one a line.
kodi_stalls() {
    grep "Process - stream stalled" "$KODI_LOG" 2>/dev/null | cut -d" " -f1,2
}
export -f playing_time picture_since age_around kodi_stalls

# Host 1: the clock's display and the mirroring process; it judges what host 2 sees.
controller='
source "$SUPPORT/private-desktop.sh"
for _ in $(seq 100); do [ -z "$(ip -6 addr show tentative)" ] && break; sleep 0.1; done
export ORVANTIDE_HOME="$OUT/home1"
mkdir -p "$OUT/h1"
start_xvfb "$OUT/h1" 640x360
DISPLAY=$display "$CLOCK" draw 640x360 &
clock=$!
kodi=$(echo $NETNS_ADDRS | cut -d" " -f2)
rpc() { curl -s -m 2 -H "Content-Type: application/json" -d "$(printf "$KODI_RPC" "$1")" "http://$kodi:8080/jsonrpc"; }
for _ in $(seq 120); do
    rpc JSONRPC.Ping | grep -q pong && break
    sleep 0.5
done
# Host 2 watches the display of Kodi from now on (each host reaches only its own X server: the
# displays may share a number).
touch "$OUT/watch-on"
for _ in $(seq 50); do [ -s "$OUT/looks" ] && break; sleep 0.1; done
"$BIN" mirror --device "$KODI_NAME" --display "$display" --no-sound --interface "$NETNS_IFACE" --timeout 20 \
    2>"$OUT/mirror.log" &
mirror=$!
for _ in $(seq 300); do grep -q "state PLAYING" "$OUT/mirror.log" && break; sleep 0.1; done
for _ in $(seq 100); do
    picture_since "$(playing_time)" >"$OUT/picture.at" && break
    sleep 0.2
done
if [ -s "$OUT/picture.at" ]; then
    age_around "$(cat "$OUT/picture.at")" >"$OUT/start.age"
    # Half a minute after PLAYING: how old the picture on Kodi is. When the player of Kodi
    # stalled and buffered, the mirroring needs about 16 s to see the lag in the reports of Kodi
    # and skip ahead: then the look comes 18 s after the stall, if that is later (at most a minute).
    at=$(awk "{ printf \"%.3f\", \$1 + 29 }" <<<"$(playing_time)")
    while :; do
        while awk -v t="$at" -v now="$(date +%s.%N)" "BEGIN { exit !(now < t) }"; do sleep 0.2; done
        stall=$(kodi_stalls | tail -n 1)
        [ -n "$stall" ] || break
        later=$(awk -v s="$(date -d "$stall" +%s.%N)" -v p="$(playing_time)" -v at="$at" \
            "BEGIN { l = s + 18; if (l > p + 60) l = p + 60; if (l > at + 0.5) printf \"%.3f\", l }")
        [ -n "$later" ] || break
        at=$later
    done
    echo "$at" >"$OUT/age.at"
    age_around "$at" >"$OUT/age"
fi
date "+%Y-%m-%d %H:%M:%S.%3N" >"$OUT/stop.at"
"$BIN" stop --device "$KODI_NAME" --interface "$NETNS_IFACE" --timeout 15 2>"$OUT/stop.log"
echo $? >"$OUT/stop.rc"
for _ in $(seq 200); do kill -0 $mirror 2>/dev/null || break; sleep 0.1; done
kill $mirror 2>/dev/null
wait $mirror
rpc Player.GetActivePlayers >"$OUT/players"
touch "$OUT/watch-off"
kill $clock $xvfb
echo done >"$OUT/host1.rc"
'
kodi='
source "$SUPPORT/private-desktop.sh"
ulimit -c 0  # Kodi may crash on its way out when the host ends: no core file left behind
mkdir -p "$OUT/h2"
start_xvfb "$OUT/h2" 640x360
start_pulse "$OUT/h2/pulse" "$OUT/pulse.log"
HOME="$OUT/kodihome" LIBGL_ALWAYS_SOFTWARE=1 DISPLAY=$display kodi --standalone --windowing=x11 >"$OUT/kodi.log" 2>&1 &
kodi=$!
# The display of Kodi, 10 times a second: the time of each look and the age of its clock.
while kill -0 $kodi 2>/dev/null && [ ! -f "$OUT/watch-on" ]; do sleep 0.05; done
ffmpeg -nostats -v error -f x11grab -framerate 10 -video_size 640x360 -i "$display" \
    -f rawvideo -pix_fmt gray - 2>"$OUT/watch.log" | python3 "$OUT/clock-reader.py" >"$OUT/looks" &
watcher=$!  # ffmpeg ends with it
while kill -0 $kodi 2>/dev/null && [ ! -f "$OUT/watch-off" ]; do sleep 0.1; done
kill $watcher 2>/dev/null
while kill -0 $kodi 2>/dev/null; do sleep 0.1; done
'
"$support/netns-hosts" run -m 1 -t 180 -- "$controller" "$kodi" 2>"$OUT/hosts.log"
if [ ! -f "$OUT/host1.rc" ]; then
    grep -q 'Operation not permitted\|must be root\|cannot create' "$OUT/hosts.log" && { echo "SKIP: no test hosts"; exit 77; }
    fail "the test hosts did not run"
fi
grep -q "state PLAYING" "$OUT/mirror.log" || fail "Kodi did not report PLAYING"
[ -s "$OUT/picture.at" ] || fail "Kodi did not show the mirrored screen within 20 s of PLAYING"
echo "$(cat "$OUT/picture.at") $(playing_time)" |
    awk '{ printf "PLAYING -> picture: %.1f s (Kodi showed the mirrored screen)\n", $1 - $2 }'
read -r start_age _ <"$OUT/start.age"
read -r age shown looks <"$OUT/age" || fail "no looks at Kodi's display 30 s after PLAYING"
after=$(awk -v p="$(playing_time)" '{ printf "%d", $1 + 1 - p + 0.5 }' "$OUT/age.at")
echo "Kodi's picture is $start_age ms old when it first shows, $age ms $after s after PLAYING" \
    "(medians; $shown of $looks looks then show it)"
[ "$shown" -gt $((looks / 2)) ] || fail "Kodi did not keep showing the mirrored screen ($shown of $looks looks)"
# Under 2 s; on a loaded machine Kodi (software GL) may start with an older picture, whose
# delay it then keeps: no more than 1 s older than its first then.
limit=$((start_age + 1000 > 2000 ? start_age + 1000 : 2000))
# On a loaded machine Kodi's player can also run dry for a moment ("stream stalled"); it then
# buffers several seconds before it plays on. The mirroring skips ahead to catch up, but leaves a
# lag up to its acceleration margin and one second of tolerance, so that is the bound then, and
# it must have skipped.
if [ -n "$(kodi_stalls)" ]; then
    margin=$(grep -o "Increasing acceleration margin to [0-9.]*" "$OUT/mirror.log" | tail -n 1 | awk '{ print $NF }')
    [ -n "$margin" ] || [ "$age" -lt "$limit" ] ||
        fail "Kodi's player stalled and the mirroring did not catch up: the picture is $age ms old"
    [ -z "$margin" ] || limit=$(awk -v a="$start_age" -v m="$margin" 'BEGIN { printf "%d", a + m * 1000 + 1000 }')
    echo "Kodi's player stalled and buffered; the mirroring skipped ahead (margin $margin s)"
fi
[ "$age" -lt "$limit" ] || fail "$after s after PLAYING the picture on Kodi is $age ms old (first $start_age ms)"
[ "$(cat "$OUT/stop.rc")" = 0 ] || fail "stop exited with $(cat "$OUT/stop.rc")"
grep -q '"result":\[\]' "$OUT/players" || fail "Kodi still has an active player after stop: $(cat "$OUT/players")"
late=$(awk -v t="$(cat "$OUT/stop.at")" '$1 " " $2 >= t && /accelerating by/' "$OUT/mirror.log")
[ -z "$late" ] || fail "the stopped renderer's position opened an acceleration: $late"
echo PASS
