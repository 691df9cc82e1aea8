#!/bin/bash
# The sound tests' checks that the sound is in time with the picture (expect_together and
# expect_at_once in serve-sound.sh), on a short stream made here and on copies of it whose whole
# sound track is moved against the picture: the stream in time passes both, each moved copy
# fails both. The stream: H.264 and AAC in an MPEG transport stream, a 440 Hz tone for its first
# second (sound already playing), silence, then the picture turns white at 3 s as the tone starts
# again.
source "$(dirname "$0")/serve-sound.sh"
require ffmpeg ffprobe python3
out=$(mktemp -d "${TMPDIR:-/tmp}/orvantide-sound-sync-checks.XXXXXX")
trap 'status=$?; [ "$status" = 0 ] && rm -rf "$out" || echo "The test'"'"'s files are kept in $out"' EXIT

ffmpeg -v error \
    -f lavfi -i "color=c=black:s=160x90:r=30:d=6,format=yuv420p,geq=lum='if(gte(T,3),235,16)':cb=128:cr=128" \
    -f lavfi -i "sine=f=440:r=44100:d=6,volume='if(lt(t,1)+gte(t,3),1,0)':eval=frame" \
    -c:v libx264 -g 30 -c:a aac -ac 2 -f mpegts -y "$out/in-time.ts" || fail "ffmpeg could not make the stream"
# No server and no sound witness here: expect_together reads an empty log and takes the tone as
# played when the display turned white, which took a tenth of a second.
: >"$out/log"
echo "1000.0 1000.1" >"$out/flip"

# Where the sound's first packet lies against the picture's first one, in seconds.
sound_lead() {
    ffprobe -v error -show_entries packet=codec_type,pts_time -of csv=p=0 "$1" | python3 -c '
import sys
first = {}
for line in sys.stdin:
    kind, _, time = line.strip().strip(",").partition(",")
    if time not in ("", "N/A"):
        first.setdefault(kind, float(time))
print("%.3f" % (first["audio"] - first["video"]))'
}

# name, how far the sound track is moved (s), what the two checks must say.
cases=(
    "in-time 0 pass"
    "sound-late 1.2 fail"
    "sound-early -1.8 fail"
)
before=$(sound_lead "$out/in-time.ts")
failed=0
for c in "${cases[@]}"; do
    read -r name move want <<<"$c"
    file="$out/$name.ts"
    if [ "$move" != 0 ]; then
        ffmpeg -v error -i "$out/in-time.ts" -itsoffset "$move" -i "$out/in-time.ts" -map 0:v -map 1:a -c copy \
            -f mpegts -y "$file" || fail "ffmpeg could not move the sound of the stream"
    fi
    lead=$(sound_lead "$file")
    python3 -c "import sys; sys.exit(0 if abs($lead - $before - $move) < 0.05 else 1)" ||
        fail "$name: the sound's first packet is $lead s from the picture's, not $before + $move s"
    for check in together at_once; do
        got=pass
        if [ $check = together ]; then
            measured="the sound is -\?[0-9.]*\.\.-\?[0-9.]* s off"
            (expect_together "$file" "$name" "$out/log" "$out/flip" "$out/no-witness") >"$out/$name.$check" 2>&1 ||
                got=fail
        else
            measured="tone starts -\?[0-9.]* s after"
            (expect_at_once "$file" "$name") >"$out/$name.$check" 2>&1 || got=fail
        fi
        echo "$name (sound moved $move s; its first packet $lead s from the picture's), expect_$check: $got"
        grep -v '^---' "$out/$name.$check" | sed -n '/^FAIL/q; p' | sed 's/^/    /'
        # A check that fails must have measured the stream, not given up on it.
        if [ "$got" != "$want" ] || ! grep -q "$measured" "$out/$name.$check"; then
            echo "    WRONG: expect_$check should $want on it"
            sed 's/^/    | /' "$out/$name.$check"
            failed=1
        fi
    done
done
[ $failed = 0 ] || { echo "FAIL: a sync check does not tell a moved sound track"; exit 1; }
echo "PASS: the sync checks pass the stream in time and fail its sound moved 1.2 s late and 1.8 s early"
