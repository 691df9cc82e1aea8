#!/bin/bash
# tools/orvantide-serve on a real X display with sound: on a private Xvfb display and a
# private PulseAudio server, `--display :N --sound` runs a mirroring session that serves a
# transport stream, and with --cmaf one that serves the framed CMAF stream; ffprobe reads
# both as H.264 with AAC, the CMAF fragments, unscrambled and joined, decode without an
# error, and a tone played into the virtual audio device is heard in both. Loopback only;
# every server stops with the test.
set -u
source "$(dirname "$0")/serve-harness.sh"
serve_setup orvantide-serve-display Xvfb pulseaudio pactl pacat ffprobe ffmpeg curl python3

start_xvfb "$out" 640x360
pids+=($xvfb)
[ "$display" != ":" ] || fail "Xvfb reported no display"
start_pulse "$out/run" "$out/pulse.log"
answered=$?
pids+=($pulse)
[ $answered = 0 ] || fail "pulseaudio did not answer"

# Started from a Wayland session: the X display named on the command line is still what it captures.
XDG_SESSION_TYPE=wayland start_serve --display "$display" --sound --exit-after 120
first_serve=${pids[-1]}

# The capture switched the default output to the virtual device: play a tone into it.
for _ in $(seq 100); do pactl get-default-sink 2>/dev/null | grep -qx orvantide_audio && break; sleep 0.1; done
play_tone
pids+=($!)
# The tone is playing once the sound server has its stream.
for _ in $(seq 200); do [ -n "$(pactl list short sink-inputs 2>/dev/null)" ] && break; sleep 0.1; done
[ -n "$(pactl list short sink-inputs 2>/dev/null)" ] || fail "the tone does not play"

timeout "$(scaled 30)" curl -s -m "$(scaled 8)" "$url" -o "$out/stream.ts"
codecs=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$out/stream.ts")
echo "$codecs" | grep -qx h264 || fail "no H.264 in the transport stream ('$codecs')"
echo "$codecs" | grep -qx aac || fail "no AAC in the transport stream ('$codecs')"
# The loudest sound of a stream in dB; the tone is about -12 dB, silence far below -30.
heard() {
    local level
    level=$(max_volume "$1")
    python3 -c "import sys; sys.exit(0 if float('${level:-'-inf'}') > -30 else 1)" ||
        fail "the tone is not in the $2's sound (max volume '$level' dB)"
}
heard "$out/stream.ts" "transport stream"

# The same desktop mirrored to a television that takes CMAF, once the first session has ended.
kill "$first_serve"
wait "$first_serve" 2>/dev/null
start_serve --display "$display" --sound --cmaf --exit-after 120
for _ in $(seq 100); do pactl get-default-sink 2>/dev/null | grep -qx orvantide_audio && break; sleep 0.1; done
if [ -z "$(pactl list short sink-inputs 2>/dev/null)" ]; then
    play_tone
    pids+=($!)
fi
for _ in $(seq 200); do [ -n "$(pactl list short sink-inputs 2>/dev/null)" ] && break; sleep 0.1; done
status=$(curl -s -m "$(scaled 8)" -w '%{http_code}' "$base/spiegel?chunked=true" -o "$out/spiegel.bin")
[ -s "$out/spiegel.bin" ] || fail "no CMAF data (HTTP status '$status'; $(ls "$out" 2>&1 | tr '\n' ' '))"
python3 - "$out/spiegel.bin" "$out/joined.mp4" <<'PY' || fail "the CMAF records do not parse"
import struct, sys
data = bytes(b ^ 0x5A for b in open(sys.argv[1], "rb").read())
pos, joined, records = 0, b"", 0
while pos + 40 <= len(data):
    magic, length, start, duration, seq, flags = struct.unpack_from("<4sIqqqq", data, pos)
    if magic != b"ORVT": sys.exit("bad magic at %d" % pos)
    if pos + 40 + length > len(data): break  # the last record was cut by the time-out
    if records == 0 and not (flags & 4): sys.exit("the first record has no initial segment")
    joined += data[pos + 40:pos + 40 + length]
    pos += 40 + length
    records += 1
if records < 5: sys.exit("only %d records" % records)
open(sys.argv[2], "wb").write(joined)
PY
codecs=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$out/joined.mp4")
echo "$codecs" | grep -qx h264 || fail "no H.264 in the CMAF stream ('$codecs')"
echo "$codecs" | grep -qx aac || fail "no AAC in the CMAF stream ('$codecs')"
# Decoded picture by picture with no output behind (an output's frame-rate time base merges
# pictures captured less than a frame apart, as a slow desktop makes them), and the decode
# times of each track rising.
errors=$(ffprobe -v error -show_frames -of compact "$out/joined.mp4" 2>&1 >/dev/null)
[ -z "$errors" ] || fail "the joined CMAF fragments do not decode cleanly: $errors"
ffprobe -v error -show_entries packet=stream_index,dts -of csv=p=0 "$out/joined.mp4" |
    awk -F, '$2 != "N/A" { if (($1 in last) && $2 + 0 <= last[$1]) bad = 1; last[$1] = $2 + 0 } END { exit bad }' ||
    fail "the decode times of the joined CMAF fragments do not rise"
heard "$out/joined.mp4" "CMAF stream"
echo "PASS: $display streams TS and CMAF with sound"
