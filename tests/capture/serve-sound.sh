# The sound of a mirrored display on each sound server the application supports, in the two
# orders users meet: sound already playing when mirroring starts (it plays to the default
# output, which the capture switches to the virtual audio device), and sound that starts
# well after the start. A real reader (ffmpeg) reads the transport stream from
# orvantide-serve --display --sound on a private Xvfb display and a private sound server;
# the stream must carry the tone (about -12 dB; silence is -91 dB). A third case freezes the
# server twice while the tone plays, as a busy machine does: what the sound server kept
# meanwhile must reach the stream whole and in time.
#
#   sound_cases KIND   runs both orders on the sound server KIND (pulseaudio or pipewire)
set -u
source "$(dirname "${BASH_SOURCE[0]}")/serve-harness.sh"

# Seconds of silence before the late tone: long enough for every start-up effect of the
# capture to be over, as when a user starts a video some time into a session.
late_seconds=8

# The loudest sound in dB; fails unless it is the tone.
expect_tone() {
    local file=$1 what=$2 level
    level=$(ffmpeg -v info -sseof -4 -i "$file" -vn -af volumedetect -f null - 2>&1 |
        sed -n 's/.*max_volume: \(-\?[0-9.]*\) dB.*/\1/p')
    python3 -c "import sys; sys.exit(0 if float('${level:-'-inf'}') > -30 else 1)" ||
        fail "$what: the tone is not in the stream's sound (max volume '${level}' dB)"
}

# The tone starts with the white picture, not seconds after it: a time line of captured sound
# that ran ahead of the clock would put the sound late in the stream (or, far enough ahead,
# past every reader's end).
expect_together() {
    local file=$1 what=$2 picture sound
    picture=$(ffmpeg -v info -i "$file" -an -vf scale=8:8,format=gray,showinfo -f null - 2>&1 |
        python3 -c '
import re, sys
for line in sys.stdin:
    m = re.search(r"pts_time:([0-9.]+).*mean:\[([0-9]+)", line)
    if m and int(m.group(2)) > 128:
        print(m.group(1)); break')
    sound=$(ffmpeg -v info -i "$file" -vn -af silencedetect=n=-30dB:d=0.1 -f null - 2>&1 |
        sed -n 's/.*silence_end: \([0-9.]*\).*/\1/p' | head -n 1)
    echo "$what: picture turns white at ${picture:-never} s, tone starts at ${sound:-never} s"
    python3 -c "import sys; sys.exit(0 if -1.5 < float('${sound:-inf}') - float('${picture:-0}') < 1.0 else 1)" ||
        fail "$what: the sound is not in time with the picture"
}

# Sound that was playing before the start is in the stream from its first moments: the
# capture asks the server for its sound at once (the stream's first AAC frame is 23 ms).
expect_at_once() {
    local file=$1 what=$2 first
    first=$(ffmpeg -v info -i "$file" -vn -af silencedetect=n=-30dB:d=0.01 -f null - 2>&1 |
        python3 -c '
import re, sys
text = sys.stdin.read()
start = re.search(r"silence_start: (-?[0-9.e-]+)", text)
end = re.search(r"silence_end: ([0-9.]+)", text)
# Silence at the very start ends where the tone begins; no leading silence: it is there at once.
print(end.group(1) if start and float(start.group(1)) <= 0.01 and end else ("0" if not start or float(start.group(1)) > 0.01 else "inf"))')
    echo "$what: the tone starts $first s into the stream"
    python3 -c "import sys; sys.exit(0 if float('${first:-inf}') < 0.25 else 1)" ||
        fail "$what: the sound already playing comes late (at ${first} s)"
}

# When the picture turns white and black, and every stretch of silence in the sound, as lines
# "white T", "black T", "silence START END" (END empty when it lasts to the stream's end).
stream_events() {
    local file=$1
    {
        ffmpeg -v info -i "$file" -an -vf scale=8:8,format=gray,showinfo -f null - 2>&1 |
            python3 -c '
import re, sys
colour = None
for line in sys.stdin:
    m = re.search(r"pts_time:([0-9.]+).*mean:\[([0-9]+)", line)
    if not m:
        continue
    now = "white" if int(m.group(2)) > 192 else "black" if int(m.group(2)) < 32 else None
    if now and now != colour:
        if colour is not None:
            print(now, m.group(1))
        colour = now'
        ffmpeg -v info -i "$file" -vn -af silencedetect=n=-30dB:d=0.03 -f null - 2>&1 |
            python3 -c '
import re, sys
start = None
for line in sys.stdin:
    m = re.search(r"silence_start: (-?[0-9.e-]+)", line)
    if m:
        start = m.group(1)
    m = re.search(r"silence_end: ([0-9.]+)", line)
    if m:
        print("silence", start, m.group(1)); start = None
if start is not None:
    print("silence", start, "")'
    }
}

# The tone starts as the picture turns white, the server is frozen for 0.4 s and for 0.25 s
# while it plays, it stops, and a second tone starts as the picture turns black. The first
# tone must have no hole, and each tone must start with its picture: the same offset before
# and after the stalls, within 0.1 s.
expect_whole_and_in_time() {
    local file=$1 what=$2
    stream_events "$file" >"$file.events"
    echo "$what: $(tr '\n' ' ' <"$file.events")"
    python3 - "$file.events" "$what" <<'PY' || fail "$what: the sound after the stalls is not whole and in time"
import sys
events = [line.split() for line in open(sys.argv[1])]
white = [float(e[1]) for e in events if e[0] == "white"]
black = [float(e[1]) for e in events if e[0] == "black"]
silences = [(float(e[1]), float(e[2]) if len(e) > 2 else None) for e in events if e[0] == "silence"]
ok = True
if not white or not black:
    print("the picture did not turn white and then black"); sys.exit(1)
tone_starts = [end for (_, end) in silences if end is not None]
if len(tone_starts) < 2:
    print("the two tones are not in the sound"); sys.exit(1)
first = min(tone_starts, key=lambda t: abs(t - white[0]))
second = min(tone_starts, key=lambda t: abs(t - black[-1]))
holes = [s for s in silences if s[0] > first and s[1] is not None and s[1] < second - 0.5]
for start, end in holes:
    print("a hole of %.0f ms at %.2f s" % ((end - start) * 1000, start)); ok = False
before, after = first - white[0], second - black[-1]
print("the tone starts %.3f s after its picture before the stalls, %.3f s after them" % (before, after))
if abs(after - before) > 0.1:
    print("the sound moved against the picture"); ok = False
sys.exit(0 if ok else 1)
PY
}

# Starts a tone into the virtual audio device ($tone its pid) and, as soon as it plays, paints
# the display $1.
tone_with_picture() {
    play_tone
    tone=$!
    pids+=($tone)
    for _ in $(seq 100); do [ -n "$(pactl list short sink-inputs 2>/dev/null)" ] && break; sleep 0.02; done
    display -display "$display" -window root -size 320x180 "xc:$1" >/dev/null 2>&1
}

# One session: $1 the sound server, $2 the order (playing, late or stall).
sound_case() {
    local kind=$1 order=$2 dir="$out/$1-$2" reader
    mkdir -p "$dir"
    start_sound "$kind" "$dir/run" "$dir/server.log" || fail "$kind did not answer"
    pids+=("${sound_pids[@]}")
    if [ "$order" = playing ]; then
        play_tone default
        pids+=($!)
        for _ in $(seq 100); do [ -n "$(pactl list short sink-inputs 2>/dev/null)" ] && break; sleep 0.1; done
        [ -n "$(pactl list short sink-inputs 2>/dev/null)" ] || fail "$kind/$order: the tone does not play"
    fi
    start_serve --display "$display" --sound --exit-after 60
    local serve=${pids[-1]} seconds=5
    [ "$order" = late ] && seconds=$((late_seconds + 5))
    [ "$order" = stall ] && seconds=12
    # A reader from the start, like a television: the stream as it is produced.
    timeout $((seconds + 20)) ffmpeg -v error -i "$url" -t "$seconds" -c copy -y "$dir/stream.ts" &
    reader=$!
    if [ "$order" = late ]; then
        sleep "$late_seconds"
        play_tone
        pids+=($!)
        # The picture turns white as the tone starts: the stream must show both together.
        for _ in $(seq 100); do [ -n "$(pactl list short sink-inputs 2>/dev/null)" ] && break; sleep 0.02; done
        display -display "$display" -window root -size 320x180 xc:white >/dev/null 2>&1
    fi
    if [ "$order" = stall ]; then
        # The first sound of a session may take a moment to find its place (the sink settles
        # on the capture's latency): the reference comes once the session runs.
        display -display "$display" -window root -size 320x180 xc:black >/dev/null 2>&1
        sleep 3
        tone_with_picture white
        sleep 1
        kill -STOP "$serve"
        sleep 0.4
        kill -CONT "$serve"
        sleep 1
        kill -STOP "$serve"
        sleep 0.25
        kill -CONT "$serve"
        sleep 1
        kill "$tone"
        sleep 1
        tone_with_picture black
    fi
    wait $reader || fail "$kind/$order: the reader failed"
    expect_tone "$dir/stream.ts" "$kind/$order"
    if [ "$order" = late ]; then
        expect_together "$dir/stream.ts" "$kind/$order"
    elif [ "$order" = stall ]; then
        expect_whole_and_in_time "$dir/stream.ts" "$kind/$order"
    else
        expect_at_once "$dir/stream.ts" "$kind/$order"
    fi
    # The next case starts from nothing: no server, tone or capture of this one.
    for p in "${pids[@]}"; do [ "$p" = "$xvfb" ] || kill "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do [ "$p" = "$xvfb" ] || wait "$p" 2>/dev/null; done
    pids=($xvfb)
    echo "$kind/$order: the tone is in the stream"
}

sound_cases() {
    local kind=$1
    local tools=(Xvfb pactl pacat ffmpeg curl python3)
    [ "$kind" = pipewire ] && tools+=(pipewire wireplumber pipewire-pulse dbus-daemon) || tools+=(pulseaudio)
    serve_setup "orvantide-serve-sound-$kind" "${tools[@]}"
    start_xvfb "$out" 320x180
    pids+=($xvfb)
    [ "$display" != ":" ] || fail "Xvfb reported no display"
    sound_case "$kind" playing
    sound_case "$kind" late
    sound_case "$kind" stall
    echo "PASS: $kind carries sound already playing, sound that starts late and sound through stalls"
}
