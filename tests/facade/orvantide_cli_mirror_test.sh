#!/bin/bash
# tools/orvantide-cli mirroring end to end: in two private test hosts joined by a veth pair,
# `orvantide-cli mirror --display :N --no-sound` in host 1 runs a session of the mirroring
# engine on a private Xvfb display and gmediarender of host 2 plays the live transport
# stream (it fetched our /mirror/ stream and reports PLAYING); `orvantide-cli stop` from
# another process stops the renderer and the mirroring process ends by itself.
# Skips when the tool, gmediarender, Xvfb or the test hosts are not available.
set -u
source "$(dirname "$0")/../support/cli-renderer-hosts.sh"
cli_hosts_setup "CLI Mirror Renderer" gmediarender Xvfb

# Host 1: a display of its own, the mirroring process, the stop.
controller='
host1_prepare
start_display
"$BIN" mirror --device "$NAME" --display "$display" --no-sound --interface "$NETNS_IFACE" --timeout "$(scaled 15)" \
    2>"$OUT/mirror.log" &
mirror=$!
if waitfor "$OUT/mirror.log" "state PLAYING" 60; then
    sleep 2  # a few seconds of stream
    "$BIN" stop --device "$NAME" --interface "$NETNS_IFACE" --timeout "$(scaled 15)" 2>"$OUT/stop.log"
    echo $? >"$OUT/stop.rc"
fi
finish $mirror mirror 20
kill $xvfb
'
cli_hosts_run 200 mirror.rc "$controller"

grep -q 'state PLAYING' "$OUT/mirror.log" || fail "the renderer did not report PLAYING"
# The renderer fetched the live stream from our server and the engine answered its reads.
grep -Eq '^  \| GET /mirror/[0-9a-f]+ HTTP/1.1' "$OUT/mirror.log" || fail "the renderer did not ask for the stream"
grep -q 'Received the first TV data request' "$OUT/mirror.log" || fail "the engine got no stream read"
expect stop 0 'stop done; state STOPPED'
[ "$(cat "$OUT/mirror.rc")" = 0 ] || fail "the mirroring process did not end by itself ($(cat "$OUT/mirror.rc"))"
echo "PASS: mirroring of an Xvfb display plays on gmediarender; stop ends it"
