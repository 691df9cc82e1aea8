#!/usr/bin/env bash
# The fake Cast receiver (tests/peers/cast-receiver.js) is honest: pychromecast, an
# independent Cast sender, connects to it, launches, loads and pauses through it.
set -euo pipefail
src="${ORVANTIDE_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}"
source "$src/tests/support/time-scale.sh"
work="$(mktemp -d)"
trap 'kill "$receiver" 2>/dev/null || true; rm -rf "$work"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 1 \
  -subj /CN=cast >/dev/null 2>&1
# A loopback address of our own, so the fixed description port 8008 never collides.
host="127.$((RANDOM % 200 + 20)).$((RANDOM % 250 + 1)).$(($$ % 250 + 1))"
mkfifo "$work/in"
node "$src/tests/peers/cast-receiver.js" --host "$host" --cert "$work/cert.pem" --key "$work/key.pem" \
  <"$work/in" >"$work/out" &
receiver=$!
exec 3>"$work/in"  # the receiver ends when this closes
for _ in $(seq "$(scaled 600)"); do grep -q '"ready"' "$work/out" && break; sleep 0.1; done
port="$(sed -n 's/.*"castPort":\([0-9]*\).*/\1/p' "$work/out" | head -1)"
[ -n "$port" ] || { echo "fake receiver did not start"; cat "$work/out"; exit 1; }
result="$(/usr/bin/python3 "$src/tests/cast/pychromecast_drive.py" "$host" "$port" "http://$host:8008/ssdp/device-desc.xml")"
echo "$result"
grep -qx "receiver up" <<<"$result"
grep -qx "player PLAYING" <<<"$result"
grep -qx "player PAUSED" <<<"$result"
# The receiver fetched what it was asked to load.
grep -q "\"event\":\"fetched\",\"url\":\"http://$host:8008/ssdp/device-desc.xml\",\"status\":200" "$work/out"
