#!/bin/bash
# tools/orvantide-serve mirroring one window: on a private Xvfb display with openbox, a red
# 960x540 window in the top left corner is served with `--display :N --window ID`; the
# transport stream decodes without an error, and its picture is the window, centred on black
# (the rest of the screen is not in it). Loopback only; every server stops with the test.
set -u
source "$(dirname "$0")/serve-harness.sh"
serve_setup orvantide-serve-window Xvfb openbox xprop display xdotool ffmpeg curl python3

start_xvfb "$out" 1280x720
pids+=($xvfb)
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

start_serve --display "$display" --window "$window" --exit-after 60

# The stream's first picture comes once the encoder is set up, seconds later in a slower build.
timeout "$(scaled 30)" curl -s -m "$(scaled 5)" "$url" -o "$out/stream.ts"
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
