#!/bin/bash
# tools/orvantide-serve --display runs a session of the mirroring engine, as the application
# does: once its one reader has gone, the session does not go on encoding for nobody; the
# engine's activity watch ends it (error 102, no data request for 30 s) and the tool exits
# with status 1 and says why. Loopback only; every server stops with the test.
set -u
source "$(dirname "$0")/serve-harness.sh"
serve_setup orvantide-serve-session Xvfb ffprobe curl

start_xvfb "$out" 640x360
pids+=($xvfb)
[ "$display" != ":" ] || fail "Xvfb reported no display"
start_serve --display "$display" --exit-after 120
serve=${pids[-1]}

# The first 188,000 bytes (1000 packets: the tables and the first pictures), however long a slow
# build takes to send them (30 s at most); the reader then leaves.
timeout 40 curl -s -m 30 "$url" | head -c 188000 >"$out/stream.ts"
codecs=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$out/stream.ts")
echo "$codecs" | grep -qx h264 || fail "no H.264 in the transport stream ('$codecs')"

# The reader has gone: the session ends 30 s after its last request, not at --exit-after.
for _ in $(seq 500); do kill -0 "$serve" 2>/dev/null || break; sleep 0.1; done
kill -0 "$serve" 2>/dev/null && fail "the session goes on 50 s after its reader left"
wait "$serve"
status=$?
[ $status = 1 ] || fail "exit status $status, not 1"
grep -q "the mirroring session ended with error 102" "$out/log" || fail "no word of the session's end"
echo "PASS: the session ends once nobody reads it"
