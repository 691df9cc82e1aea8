#!/bin/bash
# tools/orvantide-serve mirroring one window: on a private Xvfb display with openbox, a red
# 960x540 window in the top left corner is served with `--display :N --window ID`; the
# transport stream decodes without an error, and its picture is the window, centred on black
# (the rest of the screen is not in it). Loopback only; every server stops with the test.
set -u
bin="${ORVANTIDE_BINARY_DIR:-$(dirname "$0")/../../build}/tools/orvantide-serve"
for tool in Xvfb openbox xprop display xdotool ffmpeg curl python3; do
    if ! command -v "$tool" >/dev/null; then echo "SKIP: $tool not available"; exit 0; fi
done
[ -x "$bin" ] || { echo "SKIP: orvantide-serve not built"; exit 0; }
out=$(mktemp -d "${TMPDIR:-/tmp}/orvantide-serve-window.XXXXXX")
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
    rm -rf "$out"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- server log"; tail -n 40 "$out/log" 2>/dev/null; exit 1; }

exec 5>"$out/display"
Xvfb -displayfd 5 -screen 0 1280x720x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$out/display" ] && break; sleep 0.1; done
display=":$(head -n 1 "$out/display" | tr -d '[:space:]')"
[ "$display" != ":" ] || fail "Xvfb reported no display"
export DISPLAY=$display
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 200); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.05; done

display -title mirrored -geometry 960x540+0+0 -size 960x540 xc:red >/dev/null 2>&1 &
pids+=($!)
window=
for _ in $(seq 200); do
    # xdotool gives up when a window vanishes while it looks (the viewer makes helper windows).
    window=$(xdotool search --onlyvisible --name '^mirrored$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    sleep 0.05
done
[ -n "$window" ] || fail "the window did not appear"

ORVANTIDE_HOME="$out/home" "$bin" --display "$display" --window "$window" --port 0 --exit-after 60 \
    >"$out/url" 2>"$out/log" &
pids+=($!)
for _ in $(seq 200); do [ -s "$out/url" ] && break; sleep 0.1; done
url=$(head -n 1 "$out/url")
case "$url" in
    http://127.0.0.1:*/mirror/*) ;;
    *) fail "no stream URL line (got '$url')" ;;
esac

timeout 30 curl -s -m 5 "$url" -o "$out/stream.ts"
errors=$(ffmpeg -v error -i "$out/stream.ts" -f null - 2>&1)
[ -z "$errors" ] || fail "the stream does not decode cleanly: $errors"
# The last picture, shrunk to 16x9 cells: the window's middle is red, the corners black.
ffmpeg -v error -i "$out/stream.ts" -vf scale=16:9:flags=area -f rawvideo -pix_fmt rgb24 \
    "$out/cells.rgb" || fail "no picture in the stream"
python3 - "$out/cells.rgb" <<'PY' || fail "the stream does not show the window centred on black"
import sys
data = open(sys.argv[1], "rb").read()
if len(data) < 16 * 9 * 3: sys.exit("no picture")
data = data[-16 * 9 * 3:]
cell = lambda x, y: tuple(data[(y * 16 + x) * 3:(y * 16 + x) * 3 + 3])
def near(c, want): return all(abs(a - b) < 48 for a, b in zip(c, want))
for x, y in ((7, 4), (8, 4), (6, 3), (9, 5)):
    if not near(cell(x, y), (255, 0, 0)): sys.exit("cell %d,%d is %s, not red" % (x, y, cell(x, y)))
for x, y in ((0, 0), (15, 0), (0, 8), (15, 8)):
    if not near(cell(x, y), (0, 0, 0)): sys.exit("cell %d,%d is %s, not black" % (x, y, cell(x, y)))
PY
echo "PASS: window $window of $display streams centred on black"
