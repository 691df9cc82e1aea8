# The sound of a mirrored display on each sound server the application supports, in the two
# orders users meet: sound already playing when mirroring starts (it plays to the default
# output, which the capture switches to the virtual audio device), and sound that starts
# well after the start. A real reader (ffmpeg) reads the transport stream from
# orvantide-serve --display --sound on a private Xvfb display and a private sound server;
# the stream must carry the tone (about -12 dB; silence is -91 dB). A third case freezes the
# server twice while beats play, as a busy machine does: what the sound server kept meanwhile
# must reach the stream whole and in time.
#
#   sound_cases KIND   runs both orders on the sound server KIND (pulseaudio or pipewire)
set -u
source "$(dirname "${BASH_SOURCE[0]}")/serve-harness.sh"

# Runs start_sound or restart_sound (its arguments); every process it started ends with the
# test, whether the server came up or not.
sound_up() {
    local answered=0
    "$@" || answered=$?
    pids+=("${sound_pids[@]}")
    return $answered
}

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

# Where the picture turns white and where the sound is silent, on the stream's own time line:
# the times its packets carry for both tracks, in seconds from its first picture. Each track is
# decoded with its times kept (-copyts): without that, ffmpeg counts each track from its own
# first frame, and a sound track moved as a whole against the picture would look in time.
# Prints "white T" where the picture first turns white, "sound T" where the sound's first frame
# is, and "silence FROM [TO]" for the first silence of at least $2 seconds (no TO: it lasts to
# the end) that starts at $3 s or later; a line is left out when the stream has no such place.
#   $1 the stream, $2 the shortest silence in seconds, $3 where to look for it (default: anywhere)
stream_times() {
    local file=$1 shortest=$2 from=${3:-}
    {
        ffmpeg -v info -copyts -i "$file" -an -vf scale=8:8,format=gray,showinfo -f null - 2>&1
        ffmpeg -v info -copyts -i "$file" -vn -af "ashowinfo,silencedetect=n=-30dB:d=$shortest" -f null - 2>&1
    } | python3 -c '
import re, sys
picture = white = sound = start = end = None
since = float(sys.argv[1]) if len(sys.argv) > 1 and sys.argv[1] else None
silences = []
for line in sys.stdin:
    m = re.search(r"Parsed_showinfo.*pts_time:(-?[0-9.]+).*mean:\[([0-9]+)", line)
    if m:
        picture = float(m.group(1)) if picture is None else picture
        if white is None and int(m.group(2)) > 128:
            white = float(m.group(1))
    m = re.search(r"Parsed_ashowinfo.*pts_time:(-?[0-9.]+)", line)
    if m and sound is None:
        sound = float(m.group(1))
    m = re.search(r"silence_start: (-?[0-9.e-]+)", line)
    if m:
        silences.append([float(m.group(1)), None])
    m = re.search(r"silence_end: (-?[0-9.]+)", line)
    if m and silences and silences[-1][1] is None:
        silences[-1][1] = float(m.group(1))
if picture is None:
    sys.exit()
start, end = next(((a, b) for a, b in silences if since is None or a - picture >= since), (None, None))
if white is not None:
    print("white %.3f" % (white - picture))
if sound is not None:
    print("sound %.3f" % (sound - picture))
if start is not None:
    print("silence %.3f" % (start - picture) + ("" if end is None else " %.3f" % (end - picture)))' "$from"
}

# The lines of the program's log $1 that match the regular expression $2 (Python's, after the
# line's time), each as "epoch-seconds first-group", in the log's order: its events on the
# clock that the witness and the test's own times use.
logged_times() {
    python3 - "$1" "$2" <<'PY'
import datetime, re, sys
pattern = re.compile(r"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d+) .*" + sys.argv[2])
for line in open(sys.argv[1], errors="replace"):
    m = pattern.match(line)
    if m:
        print("%.6f %s" % (datetime.datetime.strptime(m.group(1), "%Y-%m-%d %H:%M:%S.%f").timestamp(), m.group(2)))
PY
}

# The frame clock's gaps the program's log $1 tells ("the delay since the last frame generation
# is X sec" at the end of each), as "epoch-seconds seconds" a line.
logged_frame_gaps() {
    logged_times "$1" "delay since the last frame generation is ([0-9.]+) sec"
}

# The moves of the sound's time line the program's log $1 tells, as "epoch-seconds ms" a line.
logged_moves() {
    logged_times "$1" "the sound's time line jumps ([0-9]+) ms forward"
}

# The tone starts with the white picture, not seconds after it: a time line of captured sound
# that ran ahead of the clock would put the sound late in the stream (or, far enough ahead,
# past every reader's end), one that fell behind would put it early. What the stream shows is
# held against what happened: when the tone reached the virtual device (the witness, as in
# watch_sound_clock) and when the display turned white (while the test's `display` ran). A
# capture the machine starved takes the white picture late, or stamps it early when its frame
# clock fills the gap after a stall with the picture it finds then: the frame clock's gaps
# around the flip (its log says each one) widen what the picture's time may be. The sound is
# out of time only when no time of the picture within that explains the stream within half a
# second either way (or as far as the caller allows): the sound's time line keeps within 0.1 s
# of the clock, and a whole sound track moved by a second against the picture must not pass.
#   $1 the stream, $2 what it is, $3 the server's log, $4 "from to" epoch seconds around the
#   flip, $5 the witness's record (watch_sound_clock), $6 where the silence before the tone
#   starts at the earliest, in seconds from the first picture (default: it is the first one),
#   $7 how far off the sound may be in seconds (default: half a second)
expect_together() {
    local file=$1 what=$2 log=$3 flip=$4 clock=$5 within=${7:-0.5} times picture sound
    times=$(stream_times "$file" 0.1 "${6:-}")
    picture=$(sed -n 's/^white //p' <<<"$times")
    sound=$(sed -n 's/^silence [^ ]* //p' <<<"$times")
    echo "$what: picture turns white at ${picture:-never} s, tone starts at ${sound:-never} s (from the first picture)"
    [ -n "$picture" ] && [ -n "$sound" ] || fail "$what: the sound is not in time with the picture"
    logged_frame_gaps "$log" >"$file.frame-gaps"
    logged_times "$log" "(HPC) issues" >"$file.late-frames"
    python3 - "$picture" "$sound" "$file.frame-gaps" "$flip" "$clock" "$within" "$file.late-frames" <<'PY' || fail "$what: the sound is not in time with the picture"
import os, sys
picture, sound = float(sys.argv[1]), float(sys.argv[2])
flip_from, flip_to = map(float, open(sys.argv[4]).read().split())
# When the tone reached the virtual device: the first loud read of the witness, its first
# frame timed by the reads that came soonest (a read that came late only looks later).
reads = [tuple(map(float, line.split())) for line in open(sys.argv[5]) if len(line.split()) == 3] \
    if os.path.exists(sys.argv[5]) else []
loud = next((i for i, (_, _, peak) in enumerate(reads) if peak > 1000), None)
if loud is None:
    tone = flip_from  # no witness of it: the test played it just before the flip
    print("no witness of the tone: taken as played when the display turned white")
else:
    first = reads[loud - 1][1] if loud > 0 else 0
    tone = min(t - (frames - first) / 44100 for t, frames, _ in reads[loud:])
# The frame clock's gaps around the flip, from its log, and the frames it took late there.
gaps = []
for at, length in (map(float, line.split()) for line in open(sys.argv[3])):
    if at >= flip_from and at - length <= flip_to + 3.0:
        gaps.append((at - length, at))
late = sum(1 for line in open(sys.argv[7]) if flip_from <= float(line.split()[0]) <= flip_to + 3.0)
earliest = min([flip_from] + [a for a, _ in gaps])
latest = flip_to + sum(b - max(a, flip_from) for a, b in gaps)
# The stream's sound minus its picture, against the tone's time minus the picture's.
lo, hi = (sound - picture) - (tone - earliest), (sound - picture) - (tone - latest)
print("the tone reached the virtual device %.3f s after the display began to turn white (by %.3f s); "
      "the frame clock's gaps in the 3 s after: %s, and %d frames it took late; the sound is %.3f..%.3f s off"
      % (tone - flip_from, flip_to - flip_from,
         " ".join("%.3f s" % (b - a) for a, b in gaps) or "none", late, lo, hi))
within = float(sys.argv[6])
sys.exit(0 if lo < within and hi > -within else 1)
PY
}

# Sound that was playing before the start is in the stream from its first moments: the
# capture asks the server for its sound at once (the stream's first AAC frame is 23 ms). Its
# start is held against the stream's first picture: within a quarter second of it either way
# (a sound track that starts well before the picture is as far out of time as one after it).
expect_at_once() {
    local file=$1 what=$2 first
    first=$(stream_times "$file" 0.01 | python3 -c '
import sys
times = {line.split()[0]: line.split()[1:] for line in sys.stdin}
sound, silence = times.get("sound"), times.get("silence")
# Silence at the very start ends where the tone begins; no leading silence: it is there at once.
if sound and silence and float(silence[0]) <= float(sound[0]) + 0.01:
    print(silence[1] if len(silence) > 1 else "")
elif sound:
    print(sound[0])')
    echo "$what: the tone starts ${first:-never} s after the stream's first picture"
    python3 -c "import sys; sys.exit(0 if -0.25 < float('${first:-inf}') < 0.25 else 1)" ||
        fail "$what: the sound already playing is not in the stream with its first picture (it starts at ${first:-never} s)"
}

# Starts the tone (its process joins pids) and, as soon as its stream exists, turns the
# picture of display $1 white; writes to $2 when the flip began and ended, for expect_together.
tone_with_white_picture() {
    local display=$1 flip=$2
    play_tone
    pids+=($!)
    for _ in $(seq 100); do [ -n "$(pactl list short sink-inputs 2>/dev/null)" ] && break; sleep 0.02; done
    local from
    from=$(date +%s.%N)
    display -display "$display" -window root -size 320x180 xc:white >/dev/null 2>&1
    echo "$from $(date +%s.%N)" >"$flip"
}

# Beats into the virtual audio device ($beats its pid): a quarter second of the tone, a
# quarter second of silence, again and again, from one stream, so that the sound itself keeps
# the time. Ready at once, like play_tone.
play_beats() {
    for _ in $(seq 100); do pactl list short sinks 2>/dev/null | grep -q orvantide_audio && break; sleep 0.1; done
    /usr/bin/python3 -c '
import math, struct, sys
rate = 44100
tone = b"".join(struct.pack("<hh", v, v) for v in
                (int(8000 * math.sin(2 * math.pi * 440 * i / rate)) for i in range(rate // 4)))
sys.stdout.buffer.write((tone + bytes(len(tone))) * 120)' |
        pacat --playback --device=orvantide_audio --format=s16le --rate=44100 --channels=2 &
    beats=$!
    pids+=($beats)
}

# The beats, played while the server was frozen for 0.4 s and for 0.25 s, reach the stream
# whole and in time: every beat and every pause a quarter second long, each beat half a second
# after the one before (a beat cut by a hole, or sound stamped later after a stall than
# before it, breaks that). A player the machine starved starts a beat late, and the virtual
# device then plays a longer pause: each beat's distance to the next is held against what the
# witness heard (beat by beat: both recordings begin before the first beat), within what the
# witness can tell (the reads its beats came in). A loaded machine's sound server may run its
# clock slow, and the capture then moves the sound's time line on to the host clock, saying so
# in its log; such a move explains a beat that lasts or follows that much longer than played.
# A move within a second of a stall is the clock's when a witness of the sound server's clock
# saw the server fall behind the clock by about as much since the line last met the clock:
# give or take what the line lets the sound stray from the clock (0.1 s) and what the witness
# can tell (0.05 s). A move further than that left the sound late after the stall, which is
# what the stalls must not do.
#   $1 the stream, $2 what it is, $3 the server's log, $4 the stalls ("from to" epoch seconds
#   a line), $5 the witness's record of the sound server's clock (watch_sound_clock)
expect_whole_and_in_time() {
    local file=$1 what=$2 log=$3 stalls=$4 clock=$5
    ffmpeg -v info -i "$file" -vn -af silencedetect=n=-30dB:d=0.03 -f null - 2>&1 |
        sed -n 's/.*silence_start: \(-\?[0-9.e-]*\).*/start \1/p; s/.*silence_end: \([0-9.]*\).*/end \1/p' \
            >"$file.silences"
    logged_moves "$log" >"$file.moves"
    python3 - "$file.silences" "$file.moves" "$stalls" "$clock" <<'PY' || fail "$what: the beats are not whole and in time after the stalls"
import sys
events = [line.split() for line in open(sys.argv[1])]
starts = [float(v) for k, v in events if k == "start"]
ends = [float(v) for k, v in events if k == "end"]
stalls = [tuple(map(float, line.split())) for line in open(sys.argv[3]) if line.strip()]
reads = [tuple(map(float, line.split())) for line in open(sys.argv[4]) if len(line.split()) == 3]
clock = [(t, frames) for t, frames, _ in reads]
# Where each beat starts in what the virtual device played: within the read it first came in
# after a pause (a tenth of a second of quiet reads: a read of a few frames within a beat may
# be quiet too), as seconds of its sound ("from to").
played, last, quiet = [], 0.0, None
for _, frames, peak in reads:
    if peak > 1000:
        if quiet is None or last - quiet >= 4410:
            played.append((last / 44100, frames / 44100))
        quiet = last
    last = frames
def behind(at):
    # How far the sound server's sound had fallen behind the clock at `at` since the witness
    # began, in seconds. A read that came late only makes it look further behind: the least
    # over the second after `at`.
    seen = [(t - clock[0][0]) - (f - clock[0][1]) / 44100 for t, f in clock if at <= t <= at + 1.0]
    return min(seen) if seen else None
moves = []  # the time line's moves that the clock explains, in seconds
ok = True
met = clock[0][0] if clock else None  # when the line last met the clock
for line in open(sys.argv[2]):
    at, move = float(line.split()[0]), int(line.split()[1]) / 1000
    fell = behind(at) - behind(met) if met is not None and behind(at) is not None and behind(met) is not None else None
    met = at
    fell_text = "%.0f ms" % (fell * 1000) if fell is not None else "an unknown time (no witness then)"
    near = [(a, b) for a, b in stalls if a - 0.1 <= at <= b + 1.0]
    if not near:
        print("the time line moved by %.0f ms away from the stalls; the sound server fell behind the clock by %s meanwhile"
              % (move * 1000, fell_text))
        moves.append(move)
    elif fell is not None and move - fell <= 0.1 + 0.05:
        print("the time line moved by %.0f ms %.3f s after a stall; the sound server fell behind the clock by %s meanwhile"
              % (move * 1000, at - near[0][1], fell_text))
        moves.append(move)
    else:
        print("the time line moved by %.0f ms %.3f s after a stall of %.3f s, while the sound server fell behind the clock by only %s: "
              "the stall left the sound late" % (move * 1000, at - near[0][1], near[0][1] - near[0][0], fell_text))
        ok = False
# A beat starts where a silence ends and stops where the next silence starts.
beats = [(e, next((s for s in starts if s > e), None)) for e in ends]
beats = [(b, e) for b, e in beats if e is not None]
# A move that fell inside a beat splits it around its silence: its two parts together last a
# beat, and the silence between them is as long as a move of the log. Joined again, the beat
# lasts and the next follows that much longer, which the move explains below.
joined = []
for b, e in beats:
    if joined and (joined[-1][1] - joined[-1][0]) + (e - b) <= 0.25 + 0.05 and \
            any(abs(b - joined[-1][1] - v) <= 0.05 for v in moves):
        joined[-1] = (joined[-1][0], e)
    else:
        joined.append((b, e))
beats = joined
print("%d beats, starting at %s" % (len(beats), " ".join("%.3f" % b for b, _ in beats)))
ok = ok and len(beats) >= 10
def explained(excess):
    for v in moves:
        if abs(excess - v) <= 0.05:
            moves.remove(v)
            return True
    return False
for i, ((b, e), (nb, _)) in enumerate(zip(beats, beats[1:])):
    if i + 1 < len(played):
        (lo, hi), (next_lo, next_hi) = played[i], played[i + 1]
        spacing, unsure = (next_lo + next_hi - lo - hi) / 2, (hi - lo + next_hi - next_lo) / 2
        heard = "the virtual device played the next %.3f s (+-%.3f s) after it" % (spacing, unsure)
        if abs(spacing - 0.5) > 0.05:
            print("the beat at %.3f s: %s" % (b, heard))
    else:
        spacing, unsure, heard = 0.5, 0.0, "no witness of it"
    longer, later = e - b - 0.25, nb - b - spacing
    if abs(later) > 0.05 + unsure and abs(longer) <= 0.05 and explained(later):
        continue  # the move fell in the pause after this beat
    if abs(later) > 0.05 + unsure and abs(later - longer) <= 0.05 and explained(later):
        continue  # it fell in this beat
    if abs(longer) > 0.05 or abs(later) > 0.05 + unsure:
        print("the beat at %.3f s lasts %.3f s, the next starts %.3f s later; %s" % (b, e - b, nb - b, heard))
        ok = False
sys.exit(0 if ok else 1)
PY
}

# A witness of the sound server's clock, which nothing freezes: a second recording of the
# virtual audio device from the moment it exists, writing "epoch-seconds frames-so-far peak"
# to $1 whenever sound comes (peak: the loudest sample of what came; a read that came late
# holds much sound, and is told in pieces of 10 ms, so that its beats and pauses stay apart).
# In the background; its pid is $witness.
watch_sound_clock() {
    (
        for _ in $(seq 200); do pactl list short sinks 2>/dev/null | grep -q orvantide_audio && break; sleep 0.05; done
        exec pacat --record --raw --device=orvantide_audio.monitor --format=s16le --rate=44100 --channels=2 \
            --latency-msec=20 2>"$1.err"
    ) | /usr/bin/python3 -c '
import array, sys, time
frames, rest = 0, b""
while True:
    data = sys.stdin.buffer.read1(65536)
    if not data:
        break
    data, rest = rest + data, b""
    whole = len(data) // 4 * 4
    data, rest, now = data[:whole], data[whole:], time.time()
    for at in range(0, whole, 1764):
        samples = array.array("h", data[at:at + 1764])
        frames += len(samples) // 2
        print("%.4f %d %d" % (now, frames, max(max(samples), -min(samples))))
    sys.stdout.flush()' >"$1" &
    witness=$!
    pids+=($witness)
}

# Freezes process $1 for $2 seconds, as a busy machine does; prints when, in epoch seconds.
stall() {
    local from
    from=$(date +%s.%N)
    kill -STOP "$1"
    sleep "$2"
    kill -CONT "$1"
    echo "$from $(date +%s.%N)"
}

# One session: $1 the sound server, $2 the order (playing, late or stall).
sound_case() {
    local kind=$1 order=$2 dir="$out/$1-$2" reader
    mkdir -p "$dir"
    sound_up start_sound "$kind" "$dir/run" "$dir/server.log" || fail "$kind did not answer"
    if [ "$order" = playing ]; then
        play_tone default
        pids+=($!)
        for _ in $(seq 100); do [ -n "$(pactl list short sink-inputs 2>/dev/null)" ] && break; sleep 0.1; done
        [ -n "$(pactl list short sink-inputs 2>/dev/null)" ] || fail "$kind/$order: the tone does not play"
    fi
    # The witness of the sound server's clock sees it from the capture's start on.
    [ "$order" = playing ] || watch_sound_clock "$dir/clock"
    start_serve --display "$display" --sound --exit-after 60
    local serve=${pids[-1]} seconds=5
    [ "$order" = late ] && seconds=$((late_seconds + 5))
    [ "$order" = stall ] && seconds=9
    # A reader from the start, like a television: the stream as it is produced.
    timeout $((seconds + 20)) ffmpeg -v error -i "$url" -t "$seconds" -c copy -y "$dir/stream.ts" &
    reader=$!
    if [ "$order" = late ]; then
        sleep "$late_seconds"
        # The picture turns white as the tone starts: the stream must show both together.
        tone_with_white_picture "$display" "$dir/flip"
    fi
    if [ "$order" = stall ]; then
        sleep 2
        play_beats
        sleep 2
        stall "$serve" 0.4 >"$dir/stalls"
        sleep 1.5
        stall "$serve" 0.25 >>"$dir/stalls"
    fi
    wait $reader || fail "$kind/$order: the reader failed"
    expect_tone "$dir/stream.ts" "$kind/$order"
    if [ "$order" = late ]; then
        expect_together "$dir/stream.ts" "$kind/$order" "$out/log" "$dir/flip" "$dir/clock"
    elif [ "$order" = stall ]; then
        expect_whole_and_in_time "$dir/stream.ts" "$kind/$order" "$out/log" "$dir/stalls" "$dir/clock"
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

# The sound server goes away 9 s into a session, killed as a crash or a restart of the
# user's server does, and is started again OUTAGE seconds later (PipeWire's session manager
# only after the program has tried to switch the output without it); a tone is played again
# once the virtual device is the default output. The reader is a player that times itself by
# the sound, as televisions do: mpv, its clock the sound's, fed the stream as it comes while
# the stream is kept in a file. It must play on through it: the stream's sound goes on with
# silence at once and with the captured sound after, however long the server was away: the
# tone played after the return is in the stream within a few seconds and to its end; the
# virtual device is there again and is the default output, the log says what happened, and
# the end of the session gives the user's own output back.
#   restart_case KIND [OUTAGE]   on the sound server KIND (pulseaudio or pipewire), away for
#                                OUTAGE seconds (3 when not given)
restart_case() {
    local kind=$1 outage=${2:-3} dir
    # Reading goes on for about 18 s after the return: the tone has time to come back and to
    # be heard for a while.
    local seconds=$((outage + 27))
    lost_session "$kind" "$seconds"
    dir=$session_dir
    sleep "$outage"
    local tried_before
    tried_before=$(grep -c "cannot set the system sound output device" "$out/log")
    sound_up restart_sound "$kind" "$dir/run" "$dir/server-again.log" later || fail "$kind did not start again"
    if [ "$kind" = pipewire ]; then
        # Its session manager comes back last, as after a crash of wireplumber alone or when a
        # session's services start one by one: until then pipewire-pulse answers, has the
        # virtual device, and refuses to set a default output. The switch succeeds once
        # wireplumber is back.
        local tried=$tried_before
        for _ in $(seq 150); do
            tried=$(grep -c "cannot set the system sound output device" "$out/log")
            [ "$tried" -gt "$tried_before" ] && break
            sleep 0.1
        done
        echo "$kind/restart: $((tried - tried_before)) switches refused before wireplumber came back"
        start_session_manager "$dir/server-again.log"
        pids+=("${sound_pids[-1]}")
    fi
    local default=
    for _ in $(seq 200); do
        default=$(pactl get-default-sink 2>/dev/null)
        [ "$default" = orvantide_audio ] && break
        sleep 0.1
    done
    [ "$default" = orvantide_audio ] ||
        fail "$kind/restart: the virtual audio device is not the default output again (it is '$default'; sinks: $(pactl list short sinks 2>&1 | cut -f2 | tr '\n' ' '))"
    echo "$kind/restart: orvantide_audio is the default output again"
    expect_sound_back "$dir" "$kind/restart"
    # The end of the session gives the user's output back. (On a slow machine the checks above
    # can outlast the 30 s the session waits for a reader that left: it has then ended itself,
    # through the same stop.)
    kill -TERM "$session_serve" 2>/dev/null
    wait "$session_serve"
    # PipeWire's session manager applies a default chosen through pipewire-pulse a moment
    # later, as it did for the virtual device above.
    for _ in $(seq 100); do
        default=$(pactl get-default-sink 2>/dev/null)
        [ "$default" = user_speakers ] && break
        sleep 0.1
    done
    [ "$default" = user_speakers ] || fail "$kind/restart: the user's output is not restored at the end (the default is '$default'; the server said: $(grep -h "sound output" "$out/log" | tail -n 3 | tr '\n' ' '))"
    echo "PASS: $kind going away for $outage s and coming back mid-session leaves the stream's sound whole"
}

# After the server's return: plays the tone into the default output and, once the session's
# reading has ended, checks that the log says that the sound server went away and that the
# sound came back, the player kept time, the stream's sound has no hole, and the tone is in the
# stream soon after it was played.
#   expect_sound_back DIR WHAT   DIR the session's folder ($session_dir)
expect_sound_back() {
    local dir=$1 what=$2 tone_at
    play_tone default
    pids+=($!)
    tone_at=$(date +%s.%N)
    # Where the tone's stream went, for a failure to tell a tone the server routed elsewhere
    # from one the stream lost.
    local sink=
    for _ in $(seq "$(scaled 50)"); do
        sink=$(pactl list short sink-inputs 2>/dev/null | cut -f2 | head -n 1)
        [ -n "$sink" ] && break
        sleep 0.1
    done
    echo "$what: the tone's stream was on '$(pactl list short sinks 2>/dev/null | awk -v i="$sink" '$1 == i {print $2}')' when looked at $(python3 -c "import time; print('%.1f' % (time.time() - $tone_at))") s after it was played"
    wait $session_watcher
    wait $session_reader
    grep -q "Audio capture lost: the sound server went away" "$out/log" ||
        fail "$what: the log does not say that the sound server went away"
    grep -q "Audio capture resumed" "$out/log" || fail "$what: the log does not say that the sound came back"
    expect_player_kept_time "$dir/positions" "$what"
    expect_sound_throughout "$dir/stream.ts" "$what"
    expect_tone "$dir/stream.ts" "$what"
    expect_tone_back "$dir/stream.ts" "$what" "$tone_at" "$(cat "$session_read_end")" "$out/log"
}

# The setting "originalAudioDevice" (the output owed to the user) in the program's settings
# file under its private home; empty when nothing is owed.
owed_output() {
    local file
    file=$(find "$out/home" -name orvantide.plist 2>/dev/null | head -n 1)
    [ -n "$file" ] || return 0
    python3 -c 'import plistlib, sys; print(plistlib.load(open(sys.argv[1], "rb")).get("originalAudioDevice", ""))' "$file"
}

# The sound server goes away 9 s into a session and comes back as a desktop brings it up: the
# server first, playing into its placeholder "auto_null" (PulseAudio's module-always-sink,
# pipewire-pulse's fallback sink) when the program reconnects, and the speakers SPEAKERS 3 s after
# it answers. The sound comes back as in restart_case. With the user's own speakers back, the
# end of the session gives them back and nothing is left owed. With other speakers only (the
# user's are gone for good), the end leaves the output to the server's choice, the other
# speakers, never on our device (which is there again), and the user's speakers stay owed for
# the next start.
#   speakers_case KIND SPEAKERS   on the sound server KIND (pulseaudio or pipewire); SPEAKERS
#                                 user_speakers or other_speakers
speakers_case() {
    local kind=$1 speakers=$2 outage=3 later=3 dir
    local what="$kind/$speakers"
    lost_session "$kind" $((outage + 27))
    dir=$session_dir
    sleep "$outage"
    sound_up restart_sound "$kind" "$dir/run" "$dir/server-again.log" bare || fail "$kind did not start again"
    local answered=$SECONDS
    # The program switches the output to the virtual device again while the server has only
    # its placeholder.
    wait_for_default orvantide_audio ||
        fail "$what: the virtual audio device is not the default output again (it is '$default'; sinks: $(pactl list short sinks 2>&1 | cut -f2 | tr '\n' ' '))"
    local switched=$((SECONDS - answered))
    sleep $((later > switched ? later - switched : 0))
    add_speakers "$speakers"
    echo "$what: the server answered; the program switched within ${switched} s, $speakers came after $((SECONDS - answered)) s"
    expect_sound_back "$dir" "$what"
    quit_serve "$session_serve"
    echo "$what: the program ended $quit_ms ms after it was told to quit"
    local owed expected=$speakers
    owed=$(owed_output)
    if [ "$speakers" = user_speakers ]; then
        wait_for_default user_speakers ||
            fail "$what: the user's output is not restored at the end (the default is '$default'; the server said: $(grep -h "sound output" "$out/log" | tail -n 4 | tr '\n' ' '))"
        [ -z "$owed" ] || fail "$what: '$owed' is still owed after the user's output was given back"
    else
        wait_for_default other_speakers ||
            fail "$what: the output is not left to the other speakers at the end (the default is '$default'; the server said: $(grep -h "sound output" "$out/log" | tail -n 4 | tr '\n' ' '))"
        [ "$owed" = user_speakers ] || fail "$what: the user's output is not owed any more (the setting is '$owed')"
        pactl list short sinks | cut -f2 | grep -qx orvantide_audio ||
            fail "$what: the virtual audio device is gone after the end"
        expected="other_speakers, user_speakers owed"
        grep -o "The original system sound output device .*" "$out/log" | tail -n 1
    fi
    echo "PASS: $kind coming back with its placeholder and $speakers $later s later: the session's end leaves the output on $expected"
}

# A session that starts while the sound server plays into its placeholder only, with nothing
# owed (the program started with the desktop, before the session manager found the speakers):
# the user's speakers come 3 s into the session. The virtual device stood in for no output of
# the user's, so the session's end leaves the output to the server's choice, the speakers,
# instead of keeping it on our device, and owes nothing. PipeWire's session manager is slow to
# choose then (stopped for 1.5 s as the program quits, as on a loaded machine): the program's
# end waits for the choice and brings our device back after it.
#   start_bare_case KIND   on the sound server KIND (pulseaudio or pipewire)
start_bare_case() {
    local kind=$1 dir serve what="$1/start-bare"
    server_session orvantide-serve-sound-start-bare start-bare "$kind" Xvfb pactl python3
    kill_sound "$kind"
    sound_up restart_sound "$kind" "$dir/run" "$dir/server-again.log" bare ||
        fail "$kind did not start with its placeholder"
    start_serve --display "$display" --sound --exit-after 120
    serve=${pids[-1]}
    wait_for_default orvantide_audio ||
        fail "$what: the virtual audio device is not the default output (it is '$default'; sinks: $(pactl list short sinks 2>&1 | cut -f2 | tr '\n' ' '))"
    sleep 3
    add_speakers user_speakers
    local p manager=
    if [ "$kind" = pipewire ]; then
        for p in "${pipewire_pids[@]}"; do [ "$(cat "/proc/$p/comm" 2>/dev/null)" = wireplumber ] && manager=$p; done
        [ -n "$manager" ] || fail "$what: no wireplumber among the server's processes"
        kill -STOP "$manager"
        (sleep 1.5; kill -CONT "$manager") &
    fi
    quit_serve "$serve"
    [ -z "$manager" ] || kill -CONT "$manager"
    echo "$what: the program ended $quit_ms ms after it was told to quit"
    wait_for_default user_speakers ||
        fail "$what: the output is not left to the user's speakers at the end (the default is '$default'; the server said: $(grep -h "sound output" "$out/log" | tail -n 4 | tr '\n' ' '))"
    local owed
    owed=$(owed_output)
    [ -z "$owed" ] || fail "$what: '$owed' is owed after a session that replaced no output of the user's"
    pactl list short sinks | cut -f2 | grep -qx orvantide_audio || fail "$what: the virtual audio device is gone after the end"
    echo "PASS: $kind with only its placeholder at the start and the speakers 3 s later: the session's end leaves the output on the speakers"
}

# The sound server goes away 9 s into a session and never comes back: the stream's sound
# goes on as silence to the end of the session, as long as its picture, without a hole, and
# the player plays on through it.
#   lost_case KIND   on the sound server KIND (pulseaudio or pipewire)
lost_case() {
    local kind=$1 seconds=32
    lost_session "$kind" "$seconds"
    wait $session_watcher
    wait $session_reader
    grep -q "Audio capture lost: the sound server went away" "$out/log" ||
        fail "$kind/lost: the log does not say that the sound server went away"
    expect_player_kept_time "$session_dir/positions" "$kind/lost"
    expect_sound_throughout "$session_dir/stream.ts" "$kind/lost"
    expect_silence_after "$session_dir/stream.ts" "$kind/lost" 12
    kill -TERM "$session_serve" 2>/dev/null
    wait "$session_serve"
    echo "PASS: $kind going away for good mid-session leaves a silent sound track to the session's end"
}

# The sound server hangs 9 s into a session (frozen, its connections open) and is killed 12 s
# later: the capture learns of the loss only then. The silence from there on begins where the
# captured sound ended: the stream's sound has no hole.
#   hung_case KIND   on the sound server KIND (pulseaudio or pipewire)
hung_case() {
    local kind=$1 seconds=32
    lost_session "$kind" "$seconds" 12
    wait $session_watcher
    wait $session_reader
    grep -q "Audio capture lost: the sound server went away" "$out/log" ||
        fail "$kind/hung: the log does not say that the sound server went away"
    expect_sound_throughout "$session_dir/stream.ts" "$kind/hung"
    kill -TERM "$session_serve" 2>/dev/null
    wait "$session_serve"
    echo "PASS: $kind hanging and then going away mid-session leaves no hole in the stream's sound"
}

# A case's private desktop and sound server: checks the tools it needs (TOOLS, and those of
# the sound server KIND) under the name NAME-KIND, and starts Xvfb and the server with its
# files in $out/KIND-SUFFIX, which it sets as the caller's $dir.
#   server_session NAME SUFFIX KIND TOOLS...
server_session() {
    local name=$1 suffix=$2 kind=$3
    shift 3
    local tools=("$@")
    [ "$kind" = pipewire ] && tools+=(pipewire wireplumber pipewire-pulse dbus-daemon) || tools+=(pulseaudio)
    serve_setup "$name-$kind" "${tools[@]}"
    dir="$out/$kind-$suffix"
    mkdir -p "$dir"
    start_xvfb "$out" 320x180
    pids+=($xvfb)
    [ "$display" != ":" ] || fail "Xvfb reported no display"
    sound_up start_sound "$kind" "$dir/run" "$dir/server.log" || fail "$kind did not answer"
}

# The start of the cases above: a private desktop and sound server KIND ($1) with the tone
# playing to the default output, orvantide-serve mirroring it with sound, and a reader (mpv,
# positions watched) for $2 seconds; the sound server is killed 9 s in (frozen there for $3
# seconds first, when given). Sets $session_dir, $session_serve, $session_reader,
# $session_watcher and $session_read_end (a file that gets the epoch time at which the
# reading ended).
lost_session() {
    local kind=$1 seconds=$2 hang=${3:-0} dir
    server_session orvantide-serve-sound-away restart "$kind" Xvfb pactl pacat ffmpeg ffprobe mpv curl python3
    play_tone default
    pids+=($!)
    start_serve --display "$display" --sound --exit-after $((seconds + 90))
    session_serve=${pids[-1]}
    session_read_end="$dir/read-end"
    # No picture and no sound device of its own: mpv's null output takes the sound at the pace
    # a device would.
    ( (curl -sN --max-time "$seconds" "$url"; date +%s.%N >"$session_read_end") | tee "$dir/stream.ts" |
        timeout -s INT $((seconds + 5)) mpv --no-config --really-quiet --vo=null --ao=null \
            --input-ipc-server="$dir/mpv.sock" - >"$dir/mpv.log" 2>&1) &
    session_reader=$!
    pids+=($session_reader)
    watch_position "$dir/mpv.sock" $((seconds - 4)) >"$dir/positions" &
    session_watcher=$!
    pids+=($session_watcher)
    session_dir=$dir
    sleep 9
    if [ "$hang" != 0 ]; then
        local p
        if [ "$kind" = pipewire ]; then
            for p in "${pipewire_pids[@]}"; do kill -STOP "$p"; done
        else
            kill -STOP "$pulse"
        fi
        sleep "$hang"
    fi
    kill_sound "$kind"
}

# The tone played at $3 (epoch seconds) is in the stream $1 a few seconds later at the latest
# and stays to its end; the reading ended at $4. The live stream's end is the reading's end,
# so the tone's start lies that long before the stream's end. Both on the stream's own time
# line (the sound's times kept, -copyts, and counted from where the stream starts, as its
# length is): the sound counted from its own first frame would put the tone early by as much
# as the sound track starts after the picture. The tone is back where the silence it was
# played in ends. A loaded machine's sound server hands over less sound than the clock's time,
# and the capture then moves the sound's time line on to the clock, saying so in the program's
# log ($5): each such move is a short silence in the tone, as long as the move, near its time.
# A machine that held the whole session up (the frame clock's gaps in the log say how long)
# stalls the sound server too, which leaves a silence no more than 0.3 s longer than the hold-up,
# as any stall of the server does. Any other silence after the tone was played is sound the
# stream lost.
#   $1 the stream, $2 what it is, $3 when the tone was played, $4 when the reading ended, $5 the
#   program's log
expect_tone_back() {
    local file=$1 what=$2 played=$3 read_end=$4 log=$5 span
    span=$(ffprobe -v error -show_entries format=start_time,duration -of csv=p=0 "$file")
    ffmpeg -v info -copyts -i "$file" -vn -af silencedetect=n=-30dB:d=0.1 -f null - 2>&1 |
        sed -n 's/.*silence_start: \(-\?[0-9.e-]*\).*/start \1/p; s/.*silence_end: \(-\?[0-9.]*\).*/end \1/p' \
            >"$file.silences"
    logged_moves "$log" >"$file.moves"
    logged_frame_gaps "$log" >"$file.frame-gaps"
    python3 - "$file.silences" "$span" "$played" "$read_end" "$file.moves" "$file.frame-gaps" <<'PY' || fail "$what: the tone played after the return is not in the stream soon after"
import sys
stream_start, duration = map(float, sys.argv[2].split(",")[:2])
played, read_end = map(float, sys.argv[3:5])
def on_stream(epoch):
    return duration - (read_end - epoch)
played_at = on_stream(played)  # where the tone starts in the stream
silences = []
for kind, at in (line.split() for line in open(sys.argv[1])):
    if kind == "start":
        silences.append([float(at) - stream_start, None])
    elif silences and silences[-1][1] is None:
        silences[-1][1] = float(at) - stream_start
# The moves of the sound's time line, where they fall on the stream and how long they are.
moves = [(on_stream(at), ms / 1000) for at, ms in (map(float, line.split()) for line in open(sys.argv[5]))]
# The hold-ups of the whole session, from the frame clock's gaps.
holds = [(on_stream(at - length), on_stream(at)) for at, length in (map(float, line.split()) for line in open(sys.argv[6]))]
def text(silence):
    return "%.2f..%s" % (silence[0], "end" if silence[1] is None else "%.2f" % silence[1])
# The silence the tone was played in (the server's absence) ends where the tone is back.
before = [s for s in silences if s[0] <= played_at]
back = before[-1][1] if before else played_at
if back is None:
    print("the stream is silent from %.2f s to its end (%.2f s); the tone was played at %.2f s" % (before[-1][0], duration, played_at))
    sys.exit(1)
print("the tone played at %.2f s of the stream is in it from %.2f s to its end (%.2f s)" % (played_at, back, duration))
lost = []
for silence in silences[len(before):]:
    length = (duration if silence[1] is None else silence[1]) - silence[0]
    move = next((m for m in moves if abs(m[0] - silence[0]) <= 2.0 and abs(m[1] - length) <= 0.05), None)
    hold = next((h for h in holds if h[0] - 2.0 <= silence[0] <= h[1] + 2.0 and length <= h[1] - h[0] + 0.3), None)
    if silence[1] is None or (move is None and hold is None):
        lost.append(silence)
    elif move is not None:
        moves.remove(move)
        print("the silence at %s s in the tone is the time line's move of %.0f ms" % (text(silence), move[1] * 1000))
    else:
        print("the silence at %s s in the tone lies in a hold-up of the session of %.2f s" % (text(silence), hold[1] - hold[0]))
if lost:
    print("silences in the tone that neither a move of the time line nor a hold-up explains: %s s; the stream's silences: %s s; "
          "the time line's moves (stream s, ms): %s; the session's hold-ups (stream s): %s"
          % (" ".join(map(text, lost)), " ".join(map(text, silences)),
             " ".join("%.2f %.0f" % (at, length * 1000) for at, length in moves) or "none",
             " ".join("%.2f..%.2f" % h for h in holds if h[1] - h[0] >= 0.1) or "none"))
sys.exit(0 if back - played_at < 4.0 and not lost else 1)
PY
}

# The stream's sound $1 is digital silence from $3 s on (the sound server went away before
# then and never came back).
expect_silence_after() {
    local file=$1 what=$2 from=$3 level
    level=$(ffmpeg -v info -ss "$from" -i "$file" -vn -af volumedetect -f null - 2>&1 |
        sed -n 's/.*max_volume: \(-\?[0-9.]*\) dB.*/\1/p')
    echo "$what: the sound from $from s on peaks at ${level:-nothing} dB"
    python3 -c "import sys; sys.exit(0 if float('${level:-0}') < -80 else 1)" ||
        fail "$what: the sound after the loss is not silence (max volume '${level}' dB)"
}

# Prints "wall-clock-seconds position" five times a second for $2 seconds from the first
# position mpv (its IPC socket $1) reports.
watch_position() {
    /usr/bin/python3 - "$1" "$2" <<'PY'
import json, socket, sys, time
path, seconds = sys.argv[1], float(sys.argv[2])
deadline = time.monotonic() + 60
while True:
    try:
        s = socket.socket(socket.AF_UNIX)
        s.connect(path)
        break
    except OSError:
        if time.monotonic() > deadline:
            sys.exit("mpv did not open its socket")
        time.sleep(0.05)
reader = s.makefile("r")
first = None
while first is None or time.monotonic() - first < seconds:
    # A player that has ended (its input over) has told its positions: they are what it played.
    answer = None
    try:
        s.sendall(b'{"command": ["get_property", "time-pos"]}\n')
        for line in reader:
            answer = json.loads(line)
            if "error" in answer:  # not an event
                break
    except OSError:
        break
    if answer is None:
        break
    position = answer.get("data")
    if isinstance(position, (int, float)):
        now = time.monotonic()
        first = first if first is not None else now
        print("%.3f %.3f" % (now - first, position), flush=True)
    time.sleep(0.2)
PY
}

# The player's clock (the sound's) kept pace with the wall clock: once playing, it never stood
# still for long, and it lost little over the whole session (a start-up buffer, a moment of
# buffering). Its start-up is not a stop: on a loaded machine it fills its first buffer at
# position 0 for a while.
expect_player_kept_time() {
    local positions=$1 what=$2
    python3 - "$positions" <<'PY' || fail "$what: the player stopped (its clock stood still while the stream went on)"
import sys
samples = [tuple(map(float, line.split())) for line in open(sys.argv[1]) if line.strip()]
if len(samples) < 10:
    print("the player reported %d positions" % len(samples)); sys.exit(1)
playing = next((i for i, (_, p) in enumerate(samples) if p > samples[0][1] + 0.01), None)
if playing is None:
    print("the player never played (at %.1f s for %.1f s)" % (samples[0][1], samples[-1][0])); sys.exit(1)
start = samples[playing - 1]
still, since = 0.0, start
for wall, position in samples[playing:]:
    if position > since[1] + 0.01:
        since = (wall, position)
    still = max(still, wall - since[0])
elapsed, played = samples[-1][0] - start[0], samples[-1][1] - start[1]
print("the player started to play after %.1f s; then in %.1f s it played %.1f s (%.1f..%.1f) and stood "
      "still for %.1f s at most" % (start[0] - samples[0][0], elapsed, played, start[1], samples[-1][1], still))
sys.exit(0 if played > elapsed - 3 and still < 2 else 1)
PY
}

# The stream's sound runs from the start of its picture to its end without a hole: its
# packets follow each other closely (silence while nothing is captured is sound too).
expect_sound_throughout() {
    local file=$1 what=$2
    ffprobe -v error -show_entries packet=codec_type,pts_time -of csv=p=0 "$file" >"$file.packets" ||
        fail "$what: ffprobe cannot read the stream"
    python3 - "$file.packets" <<'PY' || fail "$what: the stream's sound does not run through"
import sys
times = {"audio": [], "video": []}
for line in open(sys.argv[1]):
    fields = line.strip().split(",")
    if len(fields) >= 2 and fields[0] in times and fields[1] not in ("", "N/A"):
        times[fields[0]].append(float(fields[1]))
audio, video = sorted(times["audio"]), sorted(times["video"])
if not audio or not video:
    print("no %s in the stream" % ("sound" if not audio else "picture")); sys.exit(1)
start, end = video[0], video[-1]
widest, at = max((b - a, a) for a, b in zip(audio, audio[1:])) if len(audio) > 1 else (0, audio[0])
print("picture 0..%.2f s, sound %.2f..%.2f s, widest hole in the sound %.3f s at %.2f s"
      % (end - start, audio[0] - start, audio[-1] - start, widest, at - start))
sys.exit(0 if audio[0] - start < 1.0 and end - audio[-1] < 1.0 and widest < 0.5 else 1)
PY
}

# The default output is $1 within 10 s, scaled (PipeWire's session manager applies a default chosen
# through pipewire-pulse a moment later); the default it found is in $default.
wait_for_default() {
    for _ in $(seq "$(scaled 100)"); do
        default=$(pactl get-default-sink 2>/dev/null)
        [ "$default" = "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

# Tells orvantide-serve (pid $1) to quit and waits for its end; $quit_ms is how long that took.
quit_serve() {
    local began
    began=$(date +%s%N)
    kill -TERM "$1"
    wait "$1"
    quit_ms=$((($(date +%s%N) - began) / 1000000))
}

# Whether the end in the log $1 waited for the hung sound server, as the program's own log
# tells it; prints why when it did. The end's one wait for the server is the moment given to the
# owed restore (0.5 s), after which it gives every call still at the server up; a call that
# runs out its time limit (3 s) says so with its thread. The end waited for the server when:
# - it did not give the server up, or gave it up only after waiting longer than its moment
#   (with as much again for a wake-up that a busy machine makes late);
# - from the capture's stop on, a call ran out its time limit on another thread than the
#   recovery's queue (where the restore is tried, which the end does not wait for before it
#   gives the server up), or on any thread once the end had given the server up.
end_waited_for_server() {
    python3 - "$1" <<'PY'
import re, sys
lines = open(sys.argv[1], errors="replace").read().splitlines()
def waited(why, said=""):
    print("; ".join(filter(None, [said, why]))); sys.exit(0)
stop = max((i for i, line in enumerate(lines) if "Stop audio capture" in line), default=None)
if stop is None:
    waited("the capture was never stopped")
gave = next((i for i in range(stop, len(lines)) if "The end gives the sound server up" in lines[i]), None)
if gave is None:
    waited("the end never gave the sound server up")
said = "the end " + lines[gave].split("The end ", 1)[1]
ms = int(re.search(r"after waiting (\d+) ms", lines[gave]).group(1))
if ms >= 1000:
    waited("it waited %d ms for the sound server before it gave it up" % ms, said)
for i in range(stop, len(lines)):
    ran_out = re.search(r"did not answer .* on (.*) within its time limit", lines[i])
    if ran_out and (i > gave or ran_out.group(1) != "OrvantideAudioCaptureRecoveryQueue"):
        waited("a call waited for the sound server's time limit %s: %s"
               % ("after the end gave the server up" if i > gave else "during the end", lines[i]), said)
print(said)
sys.exit(1)
PY
}

# The sound server hangs (stopped, as a stalled machine or a debugger leaves it) while a
# session streams sound, and the program is told to quit (SIGTERM). It must end at once,
# without waiting for the sound server and with no queue left behind at its end. The user's
# output, which it could not give back, stays remembered across its end: the next session
# gives it back when it ends.
# Whether the end waited is read from the program's log, not from how long the end took: a
# sanitizer build on a busy machine takes seconds for its own end, with or without a server.
# A regular build's end is quick, so there the hung end must also not take longer than one
# with the server answering by as much as a call's time limit.
#   hang_case KIND   on the sound server KIND (pulseaudio or pipewire)
hang_case() {
    local kind=$1 dir serve took answered hung=() why
    server_session orvantide-serve-sound-hang hang "$kind" Xvfb pactl python3
    [ "$kind" = pipewire ] && hung=("${pipewire_pids[@]}") || hung=($pulse)
    # A session whose sound server hangs as the program is told to quit; $quit_ms is how long
    # its end took.
    end_with_server_hung() {
        start_serve --display "$display" --sound --exit-after 120
        serve=${pids[-1]}
        wait_for_default orvantide_audio || fail "$kind/hang: the virtual audio device is not the default output (it is '$default')"
        kill -STOP "${hung[@]}"
        quit_serve "$serve"
        kill -CONT "${hung[@]}"
    }
    end_with_server_hung
    took=$quit_ms
    cp "$out/log" "$out/log.hung"  # the next start writes its own
    # The stop asks the server nothing: a request to the hung server fails only after its
    # time limit (3 s), and says so.
    sed -n '/Stop audio capture/,/Audio capture stopped/p' "$out/log.hung" | grep -E "did not accept the connection|cannot restore" &&
        fail "$kind/hang: the stop waited for the hung sound server"
    if why=$(end_waited_for_server "$out/log.hung"); then
        fail "$kind/hang: the end waited for the hung sound server: $why; it said: $(tail -n 15 "$out/log.hung")"
    fi
    echo "$kind/hang: $why"
    ! grep -q "did not end with the application" "$out/log" ||
        fail "$kind/hang: a queue was left behind at the end: $(grep "did not end" "$out/log")"
    wait_for_default orvantide_audio ||
        fail "$kind/hang: the default output changed after the end (it is '$default')"

    # The next run gives the user's output, remembered across the end, back at its start.
    start_serve --display "$display" --sound --exit-after 120
    serve=${pids[-1]}
    for _ in $(seq "$(scaled 100)"); do grep -q "Audio capture configured successfully" "$out/log" && break; sleep 0.1; done
    grep -q "Restore the original system sound output device" "$out/log" ||
        fail "$kind/hang: the next run did not give the user's output back at its start"
    quit_serve "$serve"
    answered=$quit_ms
    wait_for_default user_speakers ||
        fail "$kind/hang: the next session did not give the user's output back (the default is '$default'; the server said: $(grep -h "sound output" "$out/log" | tail -n 3 | tr '\n' ' '))"
    echo "$kind/hang: the program ended $took ms after it was told to quit with the sound server hung, $answered ms with it answering"
    if [ "$(scaled 1)" = 1 ]; then
        # It takes about the moment given to the restore (0.5 s) longer than an end with the
        # server answering, not the server's time limit. A busy machine may still hold up one
        # end by a second or two; a wait for the hung server holds up every end, so an end over
        # the limit is measured once more and the quicker one counts.
        if [ $((took - answered)) -ge 2500 ]; then
            end_with_server_hung
            echo "$kind/hang: once more, the program ended $quit_ms ms after it was told to quit with the sound server hung"
            [ "$quit_ms" -lt "$took" ] && took=$quit_ms && cp "$out/log" "$out/log.hung"
        fi
        [ $((took - answered)) -lt 2500 ] ||
            fail "$kind/hang: the end waited for the hung sound server; it said: $(tail -n 15 "$out/log.hung")"
    fi
    echo "PASS: $kind hung at the end of a session: the program ends at once, and the user's output comes back with the next session"
}

# A session that starts while the sound server stands still (stopped, as a stalled machine or
# a debugger leaves it) for 4 s, longer than a call's time limit (3 s), with the virtual device
# there from an earlier session. The start waits for no answer and takes none for a missing
# device: once the server goes on, the session's sound comes in (the device is the default
# output, the tone in the stream), with one virtual device, never a second; the end gives the
# user's output back.
#   stopped_start_case KIND   on the sound server KIND (pulseaudio or pipewire)
stopped_start_case() {
    local kind=$1 dir serve what="$1/stopped-start" stopped=() devices
    server_session orvantide-serve-sound-stopped-start stopped-start "$kind" Xvfb pactl pacat ffmpeg python3
    [ "$kind" = pipewire ] && stopped=("${pipewire_pids[@]}") || stopped=($pulse)
    # An earlier session leaves the device behind.
    start_serve --display "$display" --sound --exit-after 120
    serve=${pids[-1]}
    wait_for_default orvantide_audio || fail "$what: the first session did not switch (the default is '$default')"
    quit_serve "$serve"
    wait_for_default user_speakers || fail "$what: the first session did not give the output back (it is '$default')"
    cp "$out/log" "$out/log.first"

    kill -STOP "${stopped[@]}"
    start_serve --display "$display" --sound --exit-after 120
    serve=${pids[-1]}
    sleep 4
    kill -CONT "${stopped[@]}"
    wait_for_default orvantide_audio ||
        fail "$what: the output is not on the virtual device once the server answers (it is '$default')"
    play_tone
    pids+=($!)
    timeout 30 ffmpeg -v error -i "$url" -t 5 -c copy -y "$dir/stream.ts" || fail "$what: the reader failed"
    expect_tone "$dir/stream.ts" "$what"
    devices=$(pactl list short sinks | cut -f2 | grep -c '^orvantide_audio')
    [ "$devices" = 1 ] || fail "$what: $devices virtual devices: $(pactl list short sinks | cut -f2 | tr '\n' ' ')"
    quit_serve "$serve"
    wait_for_default user_speakers ||
        fail "$what: the user's output is not given back at the end (the default is '$default')"
    echo "PASS: $kind stopped for 4 s at the start of a session: one virtual device, the sound in the stream once the server answers, the user's output back at the end"
}

# The sound server stands still (stopped, as a stalled machine or a debugger leaves it) as
# orvantide-serve --sound starts, and the program is told to quit (SIGTERM) during the start,
# which waits for the server's answer. It ends in order (status 0, the session stopped), the
# server still stopped or answering just before the signal: the user's output is where it was,
# also once the server goes on.
#   interrupted_start_case KIND   on the sound server KIND (pulseaudio or pipewire)
interrupted_start_case() {
    local kind=$1 what="$1/interrupted-start" stopped=() serve status began ended took resumed
    server_session orvantide-serve-sound-interrupted-start interrupted-start "$kind" Xvfb pactl python3
    [ "$kind" = pipewire ] && stopped=("${pipewire_pids[@]}") || stopped=($pulse)
    wait_for_default user_speakers || fail "$what: the user's output is not the default at first (it is '$default')"
    for resumed in no yes; do
        local attempt late=yes
        for attempt in 1 2 3; do
            kill -STOP "${stopped[@]}"
            began=$(date +%s%N)
            ORVANTIDE_HOME="$out/home" "$serve_bin" --display "$display" --sound --port 0 --exit-after 120 \
                >"$out/url" 2>"$out/log" &
            serve=$!
            pids+=($serve)
            # The start asks the server, which takes each connection and answers nothing for a
            # call's time limit (3 s).
            for _ in $(seq "$(scaled 100)"); do grep -q "Start mirroring at" "$out/log" && break; sleep 0.1; done
            grep -q "Start mirroring at" "$out/log" || fail "$what: the session's start did not begin"
            sleep 1
            kill -0 "$serve" 2>/dev/null || fail "$what: the program ended before the signal"
            [ -s "$out/url" ] || { late=no; break; }
            # A loaded machine kept this script from the signal past the start's wait: the
            # session is ended and the round made again.
            echo "$what: the start was over before the signal (attempt $attempt); again"
            kill -TERM "$serve"
            wait "$serve" || true
            kill -CONT "${stopped[@]}"
            wait_for_default user_speakers ||
                fail "$what: the user's output is not the default after a session that started (it is '$default')"
        done
        [ "$late" = no ] || fail "$what: the start was over before the signal in $attempt attempts"
        # Going on, the server answers the start's waiting connection as the signal comes.
        [ "$resumed" = yes ] && kill -CONT "${stopped[@]}"
        kill -TERM "$serve"
        status=0
        wait "$serve" || status=$?
        ended=$(date +%s%N)
        took=$(((ended - began) / 1000000))
        kill -CONT "${stopped[@]}"
        echo "$what (server answering at the signal: $resumed): ended with status $status $took ms after the launch"
        [ "$status" = 0 ] || fail "$what: the program did not end in order (status $status)"
        grep -q "interrupted during the start" "$out/log" || [ "$resumed" = yes ] ||
            fail "$what: the interrupt was not taken during the start"
        grep -q "stopStreamGeneration" "$out/log" || fail "$what: the session was not stopped"
        ! grep -q "did not end with the application" "$out/log" ||
            fail "$what: a queue was left behind at the end: $(grep "did not end" "$out/log")"
        # Whatever the start had switched is back; nothing switches after the end.
        wait_for_default user_speakers || fail "$what: the user's output is not the default after the end (it is '$default')"
        sleep 2
        wait_for_default user_speakers || fail "$what: the default changed after the end (it is '$default')"
        cp "$out/log" "$out/log.$resumed"
    done
    echo "PASS: $kind stopped as a session starts, SIGTERM during the start: the program ends in order and the user's output stays"
}

# The sound track's packets ($1, TS or MP4) follow each other on the stream's time line: no
# hole longer than one packet between the end of one and the start of the next, none lying on
# top of the one before, and their lengths add up to the time they span (within one packet).
# In MP4 a hole shows as a packet that lasts until the next one: no packet lasts two.
# The muxer takes sound only once the picture has begun, so on a slow start (an encoder that
# takes seconds to its first picture) the sound track begins later than the picture; FFmpeg's
# mp4 muxer, which writes no edit list, then moves that track's first packet to the stream's
# start. In MP4 a first packet at 0 followed by a hole is such a late start, said and left out.
#   $1 the stream, $2 what it is
expect_sound_continuous() {
    local file=$1 what=$2
    ffprobe -v error -select_streams a -show_entries packet=pts_time,duration_time -of csv=p=0 "$file" \
        >"$file.sound-packets" || fail "$what: ffprobe cannot read the stream"
    python3 - "$file.sound-packets" "${file##*.}" <<'PY' || fail "$what: the sound track skips time"
import sys
packets = []
for line in open(sys.argv[1]):
    fields = line.strip().strip(",").split(",")
    if len(fields) >= 2 and "N/A" not in fields[:2] and "" not in fields[:2]:
        packets.append((float(fields[0]), float(fields[1])))
if len(packets) < 100:
    print("only %d sound packets" % len(packets)); sys.exit(1)
period = 1024 / 44100
if sys.argv[2] == "mp4" and packets[0][0] == 0 and packets[1][0] > packets[0][1] + 0.001:
    print("the sound track begins %.3f s after the picture (its first packet moved to the start)" % packets[1][0])
    packets = packets[1:]
holes = [(b[0] - a[0] - a[1], a[0]) for a, b in zip(packets, packets[1:])]
widest = max(holes)
overlaps = [(a[0] + a[1] - b[0], a[0]) for a, b in zip(packets, packets[1:]) if b[0] < a[0] + a[1] - 0.001]
longest = max(packets, key=lambda p: p[1])
span = packets[-1][0] + packets[-1][1] - packets[0][0]
total = sum(d for _, d in packets)
first = packets[0][0]
print("%d sound packets over %.3f s, their lengths add up to %.3f s (%.3f s short); widest hole %.3f s at %.3f s, "
      "longest packet %.3f s at %.3f s, %d overlapping"
      % (len(packets), span, total, span - total, max(widest[0], 0), widest[1] - first, longest[1],
         longest[0] - first, len(overlaps)))
ok = widest[0] <= period + 0.001 and longest[1] < 2 * period and not overlaps and abs(span - total) <= period
sys.exit(0 if ok else 1)
PY
}

# The framed CMAF records of /spiegel ($1, as read) joined into one MP4 ($2).
spiegel_to_mp4() {
    python3 - "$1" "$2" <<'PY'
import struct, sys
data = bytes(b ^ 0x5A for b in open(sys.argv[1], "rb").read())
pos, joined = 0, b""
while pos + 40 <= len(data):
    length = struct.unpack_from("<4sI", data, pos)[1]
    if pos + 40 + length > len(data):
        break  # the last record was cut by the end of the reading
    joined += data[pos + 40:pos + 40 + length]
    pos += 40 + length
open(sys.argv[2], "wb").write(joined)
PY
}

# The sound server stands still (all its processes stopped, as a stalled machine or a debugger
# leaves it) in the middle of a session, a tone playing, and goes on without any change of
# state: once for each STALL in turn, each with tone before and after it. The stream's sound
# track stays continuous on its time line. Once before the stalls and after each the tone stops
# for a moment: where the stream says it stopped, held against when the server handed the stop
# over (a second recording of the device's monitor, with the wall clock's times; the time the
# test stopped the tone is off by what the server had rendered ahead and by the test's own
# delays), tells where the stream's sound lies against the clock, which the picture follows.
# Each stall is one stretch of silence no more than 0.3 s longer than the stall (the server's
# own catch-up may hand over pieces of sound and silence within it), the tone is back within
# 0.3 s after the server went on and has no silence after that, and the sound lies where it lay
# before the stalls, give or take what the time line lets the sound stray from the clock
# (0.1 s; a loaded machine's server that runs its clock slow leaves the line that far behind
# before it moves) and what the witness can tell (0.05 s). At the end the tone starts again as
# the picture turns white: the sound, timed by the recording, is within 0.1 s of the picture.
#   stalled_server_case KIND FORM STALL...   on the sound server KIND (pulseaudio or pipewire),
#                                            read as the transport stream (FORM ts) or as the
#                                            framed CMAF stream (cmaf); STALL in seconds
stalled_server_case() {
    local kind=$1 form=$2 dir stopped=() what reader tone seconds stall
    shift 2
    local stalls=("$@")
    what="$kind/stalled-$form"
    server_session orvantide-serve-sound-stalled "stalled-$form" "$kind" Xvfb pactl pacat ffmpeg ffprobe curl display python3
    [ "$kind" = pipewire ] && stopped=("${pipewire_pids[@]}") || stopped=($pulse)
    play_tone default
    tone=$!
    pids+=($tone)
    local args=(--display "$display" --sound --exit-after 120)
    [ "$form" = cmaf ] && args+=(--cmaf)
    # The witness of what the server hands over, with the wall clock's times.
    watch_sound_clock "$dir/clock"
    start_serve "${args[@]}"
    wait_for_default orvantide_audio || fail "$what: the virtual audio device is not the default output (it is '$default')"
    # Two seconds of the tone and a pause before the stalls; each stall with two seconds of the
    # tone before it, 1.5 s after it and a pause; the tone with the white picture for four seconds.
    # The reading ends four seconds after the white picture; a loaded machine stretches the
    # steps before it, so the reader's own limit leaves a minute to spare.
    seconds=$(python3 -c "import sys; print(int(3.5 + sum(5 + float(s) for s in sys.argv[1:]) + 65.5))" "${stalls[@]}")
    if [ "$form" = cmaf ]; then
        curl -sN --max-time "$seconds" "$base/spiegel?chunked=true" -o "$dir/stream.bin" &
    else
        curl -sN --max-time "$seconds" "$url" -o "$dir/stream.ts" &
    fi
    reader=$!
    pids+=($reader)
    # The tone stops; the time it was stopped goes to the events.
    pause_tone() {
        echo "stop $(date +%s.%N)" >>"$dir/events"
        kill "$tone"
        wait "$tone" 2>/dev/null
        for _ in $(seq 100); do [ -z "$(pactl list short sink-inputs 2>/dev/null)" ] && break; sleep 0.02; done
        sleep 1.5
    }
    # The stream's sound begins with the session's sound (a slower build takes seconds to it):
    # the first pause comes after two seconds of the tone in the stream.
    for _ in $(seq "$(scaled 100)"); do grep -q "Start AudioManager in mode" "$out/log" && break; sleep 0.1; done
    grep -q "Start AudioManager in mode" "$out/log" || fail "$what: the session's sound did not start"
    sleep 2
    pause_tone
    for stall in "${stalls[@]}"; do
        play_tone default
        tone=$!
        pids+=($tone)
        sleep 2
        local stalled_at
        stalled_at=$(date +%s.%N)
        kill -STOP "${stopped[@]}"
        sleep "$stall"
        kill -CONT "${stopped[@]}"
        echo "stall $stalled_at $(date +%s.%N)" >>"$dir/events"
        sleep 1.5
        pause_tone
    done
    tone_with_white_picture "$display" "$dir/flip"
    sleep 4
    kill "$reader" 2>/dev/null
    wait "$reader"
    local file=$dir/stream.ts
    if [ "$form" = cmaf ]; then
        file=$dir/stream.mp4
        spiegel_to_mp4 "$dir/stream.bin" "$file"
    fi
    grep -q "Audio capture lost\|Audio capture resumed" "$out/log" &&
        fail "$what: the stall was taken for a loss: $(grep "Audio capture" "$out/log" | head -n 3)"
    expect_sound_continuous "$file" "$what"
    ffmpeg -v info -i "$file" -vn -af silencedetect=n=-30dB:d=0.05 -f null - 2>&1 |
        sed -n 's/.*silence_start: \(-\?[0-9.e-]*\).*/start \1/p; s/.*silence_end: \(-\?[0-9.]*\).*/end \1/p' \
            >"$file.silences"
    local cut
    cut=$(python3 - "$file.silences" "$dir/events" "$dir/clock" <<'PY'
import sys
events = [line.split() for line in open(sys.argv[1])]
starts = [float(v) for k, v in events if k == "start"]
ends = [float(v) for k, v in events if k == "end"]
silences = list(zip(starts, ends + [float("inf")] * (len(starts) - len(ends))))
happened = [line.split() for line in open(sys.argv[2])]
stops = [float(e[1]) for e in happened if e[0] == "stop"]
stalls = [(float(e[1]), float(e[2])) for e in happened if e[0] == "stall"]
print("silences (stream seconds): %s" % " ".join("%.2f..%.2f" % s for s in silences), file=sys.stderr)
# What the server handed over: the witness's reads, each "epoch-seconds frames-so-far peak" for
# 10 ms of it. A frame reached the monitor no later than any read that brought it or a later
# one, less the sound that came after it in that read; the soonest read tells.
reads = [tuple(map(float, line.split())) for line in open(sys.argv[3]) if len(line.split()) == 3]
read_end = {}
for t, frames, _ in reads:
    read_end[t] = max(read_end.get(t, 0), frames)
ends_of_reads = sorted(read_end.items())
def handed_over(frame):
    return min((t - (end - frame) / 44100 for t, end in ends_of_reads if end >= frame), default=None)
# Where the tone stopped in what the server handed over: a loud piece followed by a second or
# more of quiet, the one nearest to each stop the test made (PulseAudio hands over the time a
# stall took as such quiet too).
quiets, quiet_from, loud_before = [], None, False
for t, frames, peak in reads:
    if peak > 1000:
        if quiet_from is not None and frames - 441 - quiet_from >= 44100:
            quiets.append(handed_over(quiet_from))
        quiet_from, loud_before = None, True
    elif loud_before and quiet_from is None:
        quiet_from = frames - 441
if quiet_from is not None and reads and reads[-1][1] - quiet_from >= 44100:
    quiets.append(handed_over(quiet_from))
witnessed = [min((q for q in quiets if -0.5 <= q - s <= 1.0), key=lambda q: abs(q - s), default=None)
             for s in stops]
print("the tone stopped as the server handed it over at (s after the stop was made): %s"
      % " ".join("never" if w is None else "%.3f" % (w - s) for w, s in zip(witnessed, stops)), file=sys.stderr)
if None in witnessed:
    print("the witness did not see each pause of the tone", file=sys.stderr)
    sys.exit(1)
def pause_after(at):
    # The pause of a stopped tone: the first silence of a second or more that starts after `at`
    # (stream seconds); the silences of the stalls before it are shorter than the stall's end
    # allows it to be found by.
    return next((s for s in silences if s[0] >= at and s[1] - s[0] >= 1.0), None)
# The stream's time less the clock's, by the pause before the stalls, as the server handed it
# over.
first = pause_after(0.5)
if first is None:
    print("no pause of the tone before the stalls", file=sys.stderr); sys.exit(1)
offset = first[0] - witnessed[0]
ok = True
for (stalled, resumed), stop in zip(stalls, witnessed[1:]):
    length = resumed - stalled
    lo, hi = stalled + offset, resumed + offset
    pause = pause_after(hi - 0.5)
    if pause is None or abs(pause[0] - (stop + offset)) > 1.0:
        print("stall of %.2f s: no pause of the tone after it" % length, file=sys.stderr); ok = False; continue
    # The stall's silence: the silences that begin within the stall's time (the line may put the
    # tone's end a moment before the stall); those that begin after it are silences after it.
    within = [s for s in silences if lo - 0.3 <= s[0] <= hi + 0.05 and s[1] < pause[0]]
    after = [s for s in silences if hi + 0.05 < s[0] < pause[0] - 0.05]
    longest = max((e - s for s, e in within), default=0.0)
    back = max((e for _, e in within), default=lo) - hi
    drift = (pause[0] - stop) - offset
    print("stall of %.3f s: longest silence %.3f s, the tone back %.3f s after the server went on, "
          "%d silences after that, the sound %+.3f s against what the server handed over after it"
          % (length, longest, back, len(after), drift), file=sys.stderr)
    if longest > length + 0.3 or back > 0.3 or after or abs(drift) > 0.1 + 0.05:
        ok = False
# The witness from the pause before the white picture on, for the tone that starts with it.
with open(sys.argv[3] + ".last", "w") as last:
    last.writelines("%.4f %d %d\n" % r for r in reads if r[0] >= witnessed[-1] + 0.5)
print("%.3f" % (witnessed[-1] + offset - 0.5))  # in the tone before the pause before the white picture
sys.exit(0 if ok else 1)
PY
    ) || fail "$what: the sound is not back at once, in one piece and in time after each stall"
    # The silences above count from the sound's first frame, the check from the first picture.
    local sound_at
    sound_at=$(stream_times "$file" 0.5 | sed -n 's/^sound //p')
    cut=$(python3 -c "print('%.3f' % ($cut + ${sound_at:-0}))")
    echo "$what: the tone plays between the stalls; the tone after the last pause is looked for from $cut s on"
    expect_together "$file" "$what" "$out/log" "$dir/flip" "$dir/clock.last" "$cut" 0.1
    echo "PASS: $kind stopped for ${stalls[*]} s in a session ($form): each stall is silence of its length, the tone back at once and in time with the picture"
}

# orvantide-serve --sound is told to end by a signal (SIGTERM, or SIGINT as Ctrl-C sends) a
# moment after its sound server stood still, so that the sound's time line carried silence.
# The program releases the session right after stopping it; the stop's work on the sound runs
# all the same: the encoder's held-back tail is flushed (an encoder closed with frames still
# inside says "frames left in the queue on closing") and the line on the time line's silence
# is logged. One session per row: a signal and the stream's form.
#   signal_stop_case KIND   on the sound server KIND (pulseaudio or pipewire)
signal_stop_case() {
    local kind=$1 dir what row sig form serve reader status line stopped=()
    server_session orvantide-serve-sound-signal-stop signal-stop "$kind" Xvfb pactl pacat curl python3
    [ "$kind" = pipewire ] && stopped=("${pipewire_pids[@]}") || stopped=($pulse)
    play_tone default
    pids+=($!)
    for row in "TERM ts" "INT cmaf" "INT ts" "TERM cmaf"; do
        read -r sig form <<<"$row"
        what="$kind/signal-stop SIG$sig $form"
        local args=(--display "$display" --sound --exit-after 120)
        [ "$form" = cmaf ] && args+=(--cmaf)
        start_serve "${args[@]}"
        serve=${pids[-1]}
        wait_for_default orvantide_audio || fail "$what: the virtual audio device is not the default output (it is '$default')"
        if [ "$form" = cmaf ]; then
            curl -sN "$base/spiegel?chunked=true" -o /dev/null &
        else
            curl -sN "$url" -o /dev/null &
        fi
        reader=$!
        pids+=($reader)
        for _ in $(seq "$(scaled 100)"); do grep -q "Start AudioManager in mode" "$out/log" && break; sleep 0.1; done
        grep -q "Start AudioManager in mode" "$out/log" || fail "$what: the session's sound did not start"
        sleep 1
        kill -STOP "${stopped[@]}"
        sleep 1.5
        kill -CONT "${stopped[@]}"
        sleep 1
        kill -"$sig" "$serve"
        status=0
        wait "$serve" || status=$?
        kill "$reader" 2>/dev/null
        wait "$reader" 2>/dev/null
        cp "$out/log" "$dir/log.$sig-$form"
        [ "$status" = 0 ] || fail "$what: the program did not end in order (status $status)"
        grep -q "stopStreamGeneration" "$out/log" || fail "$what: the session was not stopped"
        ! grep -h "frames left in the queue on closing" "$out/log" "$out/url.$serves" ||
            fail "$what: the sound's encoder was closed with frames still inside"
        line=$(grep -o "The sound's time line carried [0-9]* ms of silence .* dropped [0-9]* ms" "$out/log")
        [ -n "$line" ] || fail "$what: the stop's line on the sound's time line is missing"
        echo "$what: $line"
    done
    echo "PASS: $kind: orvantide-serve --sound ended by SIGTERM or SIGINT after its sound carried silence flushes the sound's encoder and logs the time line's silence"
}
