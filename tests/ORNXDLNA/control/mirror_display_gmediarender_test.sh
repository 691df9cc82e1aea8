#!/bin/bash
# Thirty seconds of a live mirror of a real display on a real renderer, through the whole
# road: in two private test hosts joined by a veth pair, `orvantide-cli mirror` in host 1
# mirrors a private Xvfb display (no sound) to gmediarender in host 2. While it runs, the
# renderer is asked every 3 s (plain SOAP, outside our stack) for its transport state and
# position: it must stay PLAYING with its position moving on, and it must have fetched our
# live transport stream "/mirror/<40 hex>". `orvantide-cli stop` then ends the session.
# Skips when the tool, gmediarender, Xvfb, curl or the test hosts are not available.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
source_tree="$here/../../.."
build="${ORVANTIDE_BINARY_DIR:-$source_tree/build}"
bin="$build/tools/orvantide-cli"
hosts="$here/../../support/netns-hosts"
for tool in gmediarender Xvfb curl; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool not available"; exit 0; }
done
[ -x "$bin" ] || { echo "SKIP: orvantide-cli not built"; exit 0; }
out=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; for f in "$out"/*.log "$out"/samples; do echo "--- $f"; tail -n 25 "$f"; done; exit 1; }

/usr/bin/python3 "$source_tree/tests/facade/gmediarender_capabilities.py" "$source_tree" "$out/home1" ||
    fail "cannot write the capability list"
export BIN="$bin" OUT="$out" UUID="$(cat /proc/sys/kernel/random/uuid)" NAME="Mirror Soak Renderer"
controller='
for _ in $(seq 100); do [ -z "$(ip -6 addr show tentative)" ] && break; sleep 0.1; done
exec 5>"$OUT/display"
Xvfb -displayfd 5 -screen 0 640x360x24 -nolisten tcp -noreset >"$OUT/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$OUT/display" ] && break; sleep 0.1; done
display=":$(head -n 1 "$OUT/display" | tr -d "[:space:]")"
export ORVANTIDE_HOME="$OUT/home1"
waitfor() { for _ in $(seq $(($3 * 10))); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done; return 1; }
ask() {
    curl -s -m 5 -H "Content-Type: text/xml; charset=\"utf-8\"" \
        -H "SOAPACTION: \"urn:schemas-upnp-org:service:AVTransport:1#$1\"" \
        --data-binary "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:$1 xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\"><InstanceID>0</InstanceID></u:$1></s:Body></s:Envelope>" \
        "$control"
}
"$BIN" mirror --device "$NAME" --display "$display" --no-sound --interface "$NETNS_IFACE" --timeout 15 \
    2>"$OUT/mirror.log" &
mirror=$!
if waitfor "$OUT/mirror.log" "state PLAYING" 60; then
    renderer=$(echo $NETNS_ADDRS | cut -d" " -f2)
    description=$(curl -s -m 5 "http://$renderer:49494/description.xml" | tr -d "\n")
    path=$(echo "$description" | grep -o "AVTransport:1</serviceType>.*" | grep -o "<controlURL>[^<]*" | head -n 1)
    control="http://$renderer:49494${path#<controlURL>}"
    for _ in $(seq 10); do
        sleep 3
        state=$(ask GetTransportInfo | grep -o "<CurrentTransportState>[^<]*" | cut -d">" -f2)
        position=$(ask GetPositionInfo | grep -o "<RelTime>[^<]*" | cut -d">" -f2)
        echo "$state $position" >>"$OUT/samples"
    done
    "$BIN" stop --device "$NAME" --interface "$NETNS_IFACE" --timeout 15 2>"$OUT/stop.log"
    echo $? >"$OUT/stop.rc"
fi
for _ in $(seq 200); do kill -0 $mirror 2>/dev/null || break; sleep 0.1; done
if kill -0 $mirror 2>/dev/null; then kill $mirror; wait $mirror; echo running >"$OUT/mirror.rc"
else wait $mirror; echo $? >"$OUT/mirror.rc"; fi
kill $xvfb
'
renderer='exec gmediarender -I "$NETNS_IFACE" -u "$UUID" -f "$NAME" \
    --gstout-videopipe "fakesink sync=true" --gstout-audiopipe "fakesink sync=true" >"$OUT/renderer.log" 2>&1'
"$hosts" run -m 1 -t 240 -- "$controller" "$renderer" 2>"$out/hosts.log"
rc=$?
if [ ! -f "$out/mirror.rc" ]; then
    grep -q 'Operation not permitted\|must be root\|cannot create' "$out/hosts.log" && { echo "SKIP: no test hosts"; exit 0; }
    fail "the test hosts did not run (status $rc)"
fi

grep -q 'state PLAYING' "$out/mirror.log" || fail "the renderer did not report PLAYING"
[ "$(wc -l <"$out/samples")" -eq 10 ] || fail "the renderer was not asked ten times"
grep -qv '^PLAYING ' "$out/samples" && fail "the renderer left PLAYING while mirroring"
seconds() { echo "$1" | awk -F: '{ print ($1 * 3600) + ($2 * 60) + $3 }'; }
first=$(seconds "$(head -n 1 "$out/samples" | cut -d' ' -f2)")
last=$(seconds "$(tail -n 1 "$out/samples" | cut -d' ' -f2)")
awk -v a="$first" -v b="$last" 'BEGIN { exit !(b - a >= 20) }' || fail "the position went from $first s to $last s in 27 s"
# The server's log (the tool's standard error): the request and the stream's type.
grep -Eq 'GET /mirror/[0-9a-f]{40} HTTP' "$out/mirror.log" || fail "the renderer did not fetch /mirror/<40 hex>"
grep -q 'Content-type: video/vnd.dlna.mpeg-tts' "$out/mirror.log" ||
    fail "the stream was not served as an MPEG transport stream"
[ "$(cat "$out/stop.rc")" = 0 ] || fail "stop exited with $(cat "$out/stop.rc")"
[ "$(cat "$out/mirror.rc")" = 0 ] || fail "the mirroring process did not end by itself ($(cat "$out/mirror.rc"))"
echo "PASS: 30 s of a mirrored Xvfb display stay PLAYING on gmediarender"
