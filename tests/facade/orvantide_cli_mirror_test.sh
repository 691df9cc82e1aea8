#!/bin/bash
# tools/orvantide-cli mirroring end to end: in two private test hosts joined by a veth pair,
# `orvantide-cli mirror --display :N --no-sound` in host 1 runs a session of the mirroring
# engine on a private Xvfb display and gmediarender of host 2 plays the live transport
# stream (it fetched our /mirror/ stream and reports PLAYING); `orvantide-cli stop` from
# another process stops the renderer and the mirroring process ends by itself.
# Skips when the tool, gmediarender, Xvfb or the test hosts are not available.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
build="${ORVANTIDE_BINARY_DIR:-$here/../../build}"
bin="$build/tools/orvantide-cli"
hosts="$here/../support/netns-hosts"
for tool in gmediarender Xvfb; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool not available"; exit 0; }
done
[ -x "$bin" ] || { echo "SKIP: orvantide-cli not built"; exit 0; }
out=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; for f in "$out"/*.log; do echo "--- $f"; tail -n 25 "$f"; done; exit 1; }

/usr/bin/python3 "$here/gmediarender_capabilities.py" "$here/../.." "$out/home1" ||
    fail "cannot write the capability list"
uuid=$(cat /proc/sys/kernel/random/uuid)
export BIN="$bin" OUT="$out" UUID="$uuid" NAME="CLI Mirror Renderer"
# Host 1: a display of its own (-displayfd picks a free number), the mirroring process, the stop.
controller='
for _ in $(seq 100); do [ -z "$(ip -6 addr show tentative)" ] && break; sleep 0.1; done
exec 5>"$OUT/display"
Xvfb -displayfd 5 -screen 0 640x360x24 -nolisten tcp -noreset >"$OUT/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$OUT/display" ] && break; sleep 0.1; done
display=":$(head -n 1 "$OUT/display" | tr -d "[:space:]")"
export ORVANTIDE_HOME="$OUT/home1"
waitfor() { for _ in $(seq $(($3 * 10))); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done; return 1; }
"$BIN" mirror --device "$NAME" --display "$display" --no-sound --interface "$NETNS_IFACE" --timeout 15 \
    2>"$OUT/mirror.log" &
mirror=$!
if waitfor "$OUT/mirror.log" "state PLAYING" 60; then
    sleep 2  # a few seconds of stream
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
"$hosts" run -m 1 -t 200 -- "$controller" "$renderer" 2>"$out/hosts.log"
rc=$?
if [ ! -f "$out/mirror.rc" ]; then
    grep -q 'Operation not permitted\|must be root\|cannot create' "$out/hosts.log" && { echo "SKIP: no test hosts"; exit 0; }
    fail "the test hosts did not run (status $rc)"
fi

grep -q 'state PLAYING' "$out/mirror.log" || fail "the renderer did not report PLAYING"
# The renderer fetched the live stream from our server and the engine answered its reads.
grep -q '^GET /mirror/[0-9a-f]* HTTP/1.1' "$out/mirror.log" || fail "the renderer did not ask for the stream"
grep -q 'Received the first TV data request' "$out/mirror.log" || fail "the engine got no stream read"
[ "$(cat "$out/stop.rc")" = 0 ] || fail "stop exited with $(cat "$out/stop.rc")"
grep -q 'stop done; state STOPPED' "$out/stop.log" || fail "stop was not carried out"
[ "$(cat "$out/mirror.rc")" = 0 ] || fail "the mirroring process did not end by itself ($(cat "$out/mirror.rc"))"
echo "PASS: mirroring of an Xvfb display plays on gmediarender; stop ends it"
