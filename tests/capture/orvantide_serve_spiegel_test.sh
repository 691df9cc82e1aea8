#!/bin/bash
# Readers of the framed CMAF stream of a mirroring session at once: tools/orvantide-serve
# mirrors a private Xvfb display to a CMAF television (--cmaf); two read /spiegel?chunked=true,
# the second joining the running stream, and a television that reads the plain /spiegel (one
# record a request, as the LG receiver app does) asks again and again. Each gets the initial
# segment first and then every fragment in order, whole and never empty, and what each gets,
# unscrambled and joined, decodes without an error from a key frame on. A read with nothing to send waits:
# over a few seconds the readers get a few dozen records, not a flood. Loopback only; every
# server stops with the test.
set -u
source "$(dirname "$0")/serve-harness.sh"
serve_setup orvantide-serve-spiegel Xvfb ffmpeg ffprobe curl python3

start_xvfb "$out" 640x360
pids+=($xvfb)
[ "$display" != ":" ] || fail "Xvfb reported no display"
start_serve --display "$display" --cmaf --exit-after 60
read_spiegel() { curl -s -m "$2" "$base/spiegel?chunked=true" -o "$out/$1.bin"; }
read_plain() {
    : >"$out/plain.bin"
    # Each request waits for its record; the first may wait for the stream's start.
    for _ in $(seq 15); do curl -s -m "$(scaled 3)" "$base/spiegel" >>"$out/plain.bin" || break; done
}
read_spiegel first 10 &
first=$!
sleep 2
read_plain &
plain=$!
sleep 5  # the second reader joins a stream whose first fragments are gone
read_spiegel second 3 &
second=$!
wait $first $second $plain

for reader in first second plain; do
    python3 - "$out/$reader.bin" "$out/$reader.mp4" <<'PY' || fail "the $reader reader's records are wrong"
import struct, sys
data = bytes(b ^ 0x5A for b in open(sys.argv[1], "rb").read())
pos, joined, records, last, first = 0, b"", 0, None, None
while pos + 40 <= len(data):
    magic, length, start, duration, seq, flags = struct.unpack_from("<4sIqqqq", data, pos)
    if magic != b"ORVT": sys.exit("bad magic at %d" % pos)
    if pos + 40 + length > len(data): break  # the last record was cut by the time-out
    if length == 0: sys.exit("an empty record at %d" % pos)
    if (records == 0) != bool(flags & 4): sys.exit("record %d: flags %d" % (records, flags))
    if records == 0: first = seq
    if last is not None and seq != last + 1: sys.exit("record %d: sequence %d after %d" % (records, seq, last))
    joined += data[pos + 40:pos + 40 + length]
    pos += 40 + length
    records, last = records + 1, seq
print("%s: %d records from %s, %d bytes" % (sys.argv[1], records, first, len(data)))
if records < 5: sys.exit("only %d records" % records)
if records > 150: sys.exit("%d records in a few seconds: the reads do not wait" % records)
open(sys.argv[2], "wb").write(joined)
PY
    codecs=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$out/$reader.mp4")
    echo "$codecs" | grep -qx h264 || fail "no H.264 for the $reader reader ('$codecs')"
    echo "$codecs" | grep -qx aac || fail "no AAC for the $reader reader ('$codecs')"
    # Decoded picture by picture with no output behind (an output's frame-rate time base merges
    # pictures captured less than a frame apart), and the decode times of each track rising.
    errors=$(ffprobe -v error -show_frames -of compact "$out/$reader.mp4" 2>&1 >/dev/null)
    [ -z "$errors" ] || fail "the $reader reader's fragments do not decode cleanly: $errors"
    ffprobe -v error -show_entries packet=stream_index,dts -of csv=p=0 "$out/$reader.mp4" |
        awk -F, '$2 != "N/A" { if (($1 in last) && $2 + 0 <= last[$1]) bad = 1; last[$1] = $2 + 0 } END { exit bad }' ||
        fail "the decode times of the $reader reader's fragments do not rise"
    [ "$reader" != second ] || python3 - "$out/first.bin" "$out/second.bin" <<'PY' || fail "the second reader did not join the running stream"
import struct, sys
firsts = [struct.unpack_from("<4sIqqqq", bytes(b ^ 0x5A for b in open(f, "rb").read(40)))[4] for f in sys.argv[1:]]
if not firsts[1] > firsts[0] + 1: sys.exit("first sequence numbers %s" % firsts)
PY
    key=$(ffprobe -v error -select_streams v -show_entries packet=flags -of csv=p=0 "$out/$reader.mp4" | head -n 1)
    case "$key" in K*) ;; *) fail "the $reader reader's first picture is not a key frame ('$key')" ;; esac
done
echo "PASS: readers of /spiegel, chunked and plain, each get the initial segment once and whole fragments"
