#!/bin/bash
# Mirroring to Kodi end to end: Kodi's own DLNA renderer (a private Xvfb display, software GL,
# a private sound server and home in test host 2) plays the live stream of
# `orvantide-cli mirror` in host 1, whose private display shows one plain colour. Kodi asks
# HEAD, then a GET it drops after a moment, then the GET it plays; it must show the mirrored
# screen on its display (its mean colour, looked at 10 times a second) soon after PLAYING and
# keep showing it (before, it opened the stream as sound only and showed the picture, if ever,
# 8 s later and never full screen). Prints the seconds from PLAYING to the first look that shows
# the picture (the goal, 2 s, is a figure here, not a test). Skips when Kodi, the tool, Xvfb
# or the test hosts are not available.
set -u
support="$(cd "$(dirname "$0")/../support" && pwd)"
source "$support/private-desktop.sh"
source_tree="$(cd "$support/../.." && pwd)"
build="${ORVANTIDE_BINARY_DIR:-$source_tree/build}"
require kodi Xvfb pulseaudio convert display curl ffmpeg
[ -x "$build/tools/orvantide-cli" ] || { echo "SKIP: orvantide-cli not built"; exit 0; }
OUT=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$OUT"' EXIT
export OUT BIN="$build/tools/orvantide-cli" SUPPORT="$support"
# Kodi names its renderer after the device name and the host name.
export KODI_NAME="Kodi ($(hostname))"

fail() {
    echo "FAIL: $*"
    for f in "$OUT"/*.log; do echo "--- $f"; tail -n 20 "$f"; done
    grep -E "Unsupported|stream change|Opening stream|ERROR" "$OUT/kodihome/.kodi/temp/kodi.log" 2>/dev/null | tail -n 20
    exit 1
}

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
# green_since T: prints the time of the first look at Kodi's display at or after T (seconds)
# that is mostly green (the mirrored screen); false when there is none.
green_since() {
    awk -v since="$1" '$1 / 1e6 >= since && $2 > 140 && $3 < 80 && $4 < 80 { printf "%.3f\n", $1 / 1e6; found = 1; exit }
        END { exit !found }' "$OUT/colours"
}
# green_at T: the first look at or after T (waited for, up to 3 s) is mostly green.
green_at() {
    local look
    for _ in $(seq 30); do
        look=$(awk -v since="$1" '$1 / 1e6 >= since { print; exit }' "$OUT/colours")
        [ -n "$look" ] && break
        sleep 0.1
    done
    echo "$look" | awk '{ exit !(NF == 4 && $2 > 140 && $3 < 80 && $4 < 80) }'
}
export -f playing_time green_since green_at

# Host 1: a green display and the mirroring process; it judges what host 2 sees.
controller='
source "$SUPPORT/private-desktop.sh"
for _ in $(seq 100); do [ -z "$(ip -6 addr show tentative)" ] && break; sleep 0.1; done
export ORVANTIDE_HOME="$OUT/home1"
mkdir -p "$OUT/h1"
start_xvfb "$OUT/h1" 640x360
convert -size 640x360 xc:"#00C000" "$OUT/green.png"
DISPLAY=$display display -window root "$OUT/green.png"
kodi=$(echo $NETNS_ADDRS | cut -d" " -f2)
for _ in $(seq 120); do
    curl -s -m 1 -H "Content-Type: application/json" -d "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"JSONRPC.Ping\"}" \
        "http://$kodi:8080/jsonrpc" | grep -q pong && break
    sleep 0.5
done
# Host 2 watches the display of Kodi from now on (each host reaches only its own X server: the
# displays may share a number).
touch "$OUT/watch-on"
for _ in $(seq 50); do [ -s "$OUT/colours" ] && break; sleep 0.1; done
"$BIN" mirror --device "$KODI_NAME" --display "$display" --no-sound --interface "$NETNS_IFACE" --timeout 20 \
    2>"$OUT/mirror.log" &
mirror=$!
for _ in $(seq 300); do grep -q "state PLAYING" "$OUT/mirror.log" && break; sleep 0.1; done
for _ in $(seq 100); do
    green_since "$(playing_time)" >"$OUT/picture.at" && break
    sleep 0.2
done
if [ -s "$OUT/picture.at" ]; then
    # Kept: five seconds later the display is still green.
    sleep 5
    green_at "$(awk "{ printf \"%.3f\", \$1 + 5 }" "$OUT/picture.at")" && echo kept >"$OUT/picture.kept"
fi
touch "$OUT/watch-off"
kill $mirror
wait $mirror
kill $xvfb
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
# The display of Kodi, 10 times a second: the time of each look and its mean colour (green, blue,
# red).
while kill -0 $kodi 2>/dev/null && [ ! -f "$OUT/watch-on" ]; do sleep 0.05; done
ffmpeg -nostats -v info -f x11grab -framerate 10 -video_size 640x360 -use_wallclock_as_timestamps 1 \
    -i "$display" -copyts -vf format=gbrp,showinfo -f null - 2>&1 |
    sed -un "s/.* pts: *\([0-9]*\) .* mean:\[\([0-9]*\) \([0-9]*\) \([0-9]*\)\].*/\1 \2 \3 \4/p" >"$OUT/colours" &
watcher=$!  # ffmpeg ends with it
while kill -0 $kodi 2>/dev/null && [ ! -f "$OUT/watch-off" ]; do sleep 0.1; done
kill $watcher 2>/dev/null
while kill -0 $kodi 2>/dev/null; do sleep 0.1; done
'
"$support/netns-hosts" run -m 1 -t 150 -- "$controller" "$kodi" 2>"$OUT/hosts.log"
if [ ! -f "$OUT/host1.rc" ]; then
    grep -q 'Operation not permitted\|must be root\|cannot create' "$OUT/hosts.log" && { echo "SKIP: no test hosts"; exit 0; }
    fail "the test hosts did not run"
fi
grep -q "state PLAYING" "$OUT/mirror.log" || fail "Kodi did not report PLAYING"
[ -s "$OUT/picture.at" ] || fail "Kodi did not show the mirrored screen within 20 s of PLAYING"
echo "$(cat "$OUT/picture.at") $(playing_time)" |
    awk '{ printf "PLAYING -> picture: %.1f s (Kodi showed the mirrored screen)\n", $1 - $2 }'
[ -f "$OUT/picture.kept" ] || fail "Kodi did not keep showing the mirrored screen"
echo PASS
