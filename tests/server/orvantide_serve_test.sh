#!/bin/bash
# tools/orvantide-serve end to end: it prints a loopback stream URL on a line of its own,
# ffprobe finds H.264 and AAC there, and a browser-like request (Origin) is refused.
# Loopback only; the tool stops by itself. Skips when the tool or ffprobe is missing.
set -u
bin="${ORVANTIDE_BINARY_DIR:-$(dirname "$0")/../../build}/tools/orvantide-serve"
if [ ! -x "$bin" ] || ! command -v ffprobe >/dev/null || ! command -v curl >/dev/null; then
    echo "SKIP: orvantide-serve, ffprobe or curl not available"
    exit 77
fi
source "$(dirname "$0")/../support/time-scale.sh"
out=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$out"' EXIT
ORVANTIDE_HOME="$out" "$bin" --port 0 --exit-after "$(scaled 60)" >"$out/url" 2>"$out/log" &
pid=$!
for _ in $(seq "$(scaled 100)"); do
    [ -s "$out/url" ] && break
    sleep 0.1
done
url=$(head -n 1 "$out/url")
case "$url" in
    http://127.0.0.1:*/mirror/*) ;;
    *) echo "FAIL: no stream URL line (got '$url')"; exit 1 ;;
esac
codecs=$(timeout "$(scaled 30)" ffprobe -v error -rw_timeout "$(scaled 10000000)" -show_entries stream=codec_name -of csv=p=0 "$url")
echo "$codecs" | grep -qx h264 || { echo "FAIL: no H.264 in '$codecs'"; exit 1; }
echo "$codecs" | grep -qx aac || { echo "FAIL: no AAC in '$codecs'"; exit 1; }
status=$(curl -s -o /dev/null -m "$(scaled 5)" -w '%{http_code}' -H 'Origin: http://page.example' "$url")
[ "$status" = 403 ] || { echo "FAIL: a request with Origin got $status"; exit 1; }
echo "PASS: $url serves H.264 and AAC"
