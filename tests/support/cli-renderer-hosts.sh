# Harness of the end-to-end tests that drive tools/orvantide-cli in test host 1 against a real
# DLNA renderer (gmediarender) in test host 2: two private network namespaces joined by a veth
# pair (netns-hosts). A test sources this file, then calls:
#
#   cli_hosts_setup NAME TOOL...   skips (exit 77) unless TOOL... and orvantide-cli are there;
#                                  makes $out (removed on exit unless KEEP is set) and a row in
#                                  it (cli_hosts_row), exports BIN, UUID and NAME (the
#                                  renderer's friendly name)
#   cli_hosts_row ROW              a fresh folder $OUT=$out/ROW for the next run, with a home for
#                                  host 1 whose capability list knows gmediarender
#   cli_hosts_run SECS RC SCRIPT [HOST...]
#                                  runs SCRIPT in host 1 and gmediarender (named $NAME) in host 2
#                                  for SECS at most; skips when no test hosts can be made; fails
#                                  when SCRIPT did not write $OUT/RC. With RENDERER set, host 2
#                                  runs that script instead of gmediarender; with HOST scripts
#                                  given, hosts 2, 3 ... run those
#   start_sound_server             a private PulseAudio server ($OUT/pulse) that every later
#                                  process uses (PULSE_SERVER); it stops with the test
#   fail TEXT                      prints FAIL, then the end of every log, and exits 1
#   expect NAME STATUS TEXT        $OUT/NAME.rc holds STATUS and $OUT/NAME.log contains TEXT
#                                  (and no ThreadSanitizer report)
#   check_soak N MIN               N samples of soak, all PLAYING, and the position moved on by
#                                  MIN seconds at least
#   mirror_soak SOUND              the whole live-mirror scenario, see below
#   mirror_stopped_start KIND      a live mirror with sound started while the sound server KIND
#                                  is stopped for 4 s, see below
#   mirror_owed_silent KIND        live mirrors with sound that no sound server KIND answers,
#                                  with an output owed by an earlier run, see below
#   mirror_interrupted_start KIND  a live mirror with sound interrupted during its start while
#                                  the sound server KIND is stopped, see below
#
# The scripts of host 1 call these (exported) functions:
#   host1_prepare                  waits for settled addresses; ORVANTIDE_HOME is host 1's home
#   start_display                  starts a private Xvfb ($xvfb); $display is its name
#   waitfor FILE TEXT SECS         waits until FILE contains TEXT; false after SECS (scaled
#                                  for the build: time-scale.sh, whose `scaled` they may use too)
#   wait_default SINK              waits until the sound server's default output is SINK; false
#                                  after 10 s (scaled)
#   finish PID NAME SECS           waits SECS (scaled) at most for PID to end (then ends it) and writes
#                                  its exit status, or "running", to $OUT/NAME.rc
#   find_transport                 finds the renderer's AVTransport (SSDP, then its description,
#                                  outside our stack): $control is its control URL, $transport
#                                  its service type
#   ask ACTION                     sends AVTransport's ACTION (InstanceID 0) to $control
#   soak N                         asks N times, 3 s apart, for the transport state and the
#                                  position; one "STATE H:MM:SS" line each in $OUT/samples.log
#   play_tone                      once the virtual audio device exists, plays a 440 Hz tone
#                                  into it for a minute
#   scripted_renderer              host 2 runs tests/peers/scripted-dlna-renderer.py with the
#                                  rules in $RULES instead of gmediarender (exports PEER and
#                                  RENDERER)
#   make_movie                     a 60 s test film (MPEG-4 and AAC) in $out/movie.mp4, exported
#                                  as MOVIE
#   scripted_row LIMIT ROW RULES WHEN ACTION SECS [COMMAND]
#                                  one run against the scripted renderer with RULES, LIMIT
#                                  seconds at most: host 1 runs the tool (`play` $MOVIE, or
#                                  COMMAND) with its standard error in $OUT/play.log; once it
#                                  prints WHEN (a line of its own; "failed:" alone also matches
#                                  log lines such as "Avahi client failed:"), ACTION "int" sends
#                                  it SIGINT; then it has SECS to end (play.rc)
support_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$support_dir/private-desktop.sh"
source "$support_dir/time-scale.sh"
source_tree="$(cd "$support_dir/../.." && pwd)"
build="${ORVANTIDE_BINARY_DIR:-$source_tree/build}"
cli_hosts_pids=()

fail() {
    echo "FAIL: $*"
    find "$out" -name "*.log" | sort | while read -r f; do echo "--- $f"; tail -n 25 "$f"; done
    exit 1
}

cli_hosts_cleanup() {
    local p
    # A process a test stopped (a sound server standing still) takes its end only once it goes on.
    for p in "${cli_hosts_pids[@]}"; do kill -CONT "$p" 2>/dev/null; kill "$p" 2>/dev/null; done
    for p in "${cli_hosts_pids[@]}"; do wait "$p" 2>/dev/null; done
    [ -n "${KEEP:-}" ] || rm -rf "$out"
}

cli_hosts_setup() {
    local name=$1
    shift
    require "$@"
    [ -x "$build/tools/orvantide-cli" ] || { echo "SKIP: orvantide-cli not built"; exit 77; }
    out=$(mktemp -d)
    trap cli_hosts_cleanup EXIT
    export BIN="$build/tools/orvantide-cli" NAME="$name"
    UUID="$(cat /proc/sys/kernel/random/uuid)"
    export UUID
    cli_hosts_row run
}

cli_hosts_row() {
    OUT="$out/$1"
    export OUT
    mkdir -p "$OUT"
    /usr/bin/python3 "$support_dir/gmediarender_capabilities.py" "$source_tree" "$OUT/home1" ||
        fail "cannot write the capability list"
}

scripted_renderer() {
    export PEER="$source_tree/tests/peers/scripted-dlna-renderer.py"
    export RENDERER='exec /usr/bin/python3 "$PEER" "$NETNS_ADDR" "$UUID" "$NAME" $RULES >"$OUT/renderer.log" 2>&1'
}

make_movie() {
    MOVIE="$out/movie.mp4"
    ffmpeg -v error -f lavfi -i testsrc=duration=60:size=320x240:rate=25 -f lavfi -i sine=duration=60 \
        -c:v mpeg4 -c:a aac -movflags +faststart -shortest -y "$MOVIE" || fail "ffmpeg could not make the movie"
    export MOVIE
}

scripted_row() {
    local limit=$1
    shift
    export RULES=$2 WHEN=$3 ACTION=$4 SECS=$5 COMMAND=${6:-play}
    cli_hosts_row "$1"
    local controller='
host1_prepare
arguments=(--device "$NAME" --interface "$NETNS_IFACE" --timeout "$(scaled 15)")
[ "$COMMAND" = play ] && arguments+=("$MOVIE")
"$BIN" "$COMMAND" "${arguments[@]}" 2>"$OUT/play.log" &
player=$!
if waitfor "$OUT/play.log" "$WHEN" 45; then
    [ "$ACTION" = int ] && kill -INT $player
    finish $player play "$SECS"
else
    finish $player play 1
fi
'
    cli_hosts_run "$limit" play.rc "$controller"
}

# gmediarender plays into fake sinks that keep the clock.
gmediarender_renderer='exec gmediarender -I "$NETNS_IFACE" -u "$UUID" -f "$NAME" \
    --gstout-videopipe "fakesink sync=true" --gstout-audiopipe "fakesink sync=true" >"$OUT/renderer.log" 2>&1'

cli_hosts_run() {
    local secs=$1 rc=$2 controller=$3 status others=("${@:4}")
    [ ${#others[@]} -gt 0 ] || others=("${RENDERER:-$gmediarender_renderer}")
    "$support_dir/netns-hosts" run -m 1 -t "$secs" -- "$controller" "${others[@]}" 2>"$OUT/hosts.log"
    status=$?
    if [ ! -f "$OUT/$rc" ]; then
        grep -q 'Operation not permitted\|must be root\|cannot create' "$OUT/hosts.log" &&
            { echo "SKIP: no test hosts"; exit 77; }
        fail "the test hosts did not run (status $status)"
    fi
}

start_sound_server() {
    start_pulse "$OUT/pulse" "$OUT/pulse.log"
    local answered=$?
    cli_hosts_pids+=($pulse)
    [ $answered = 0 ] || fail "pulseaudio did not answer"
}

expect() {
    [ "$(cat "$OUT/$1.rc" 2>/dev/null)" = "$2" ] || fail "$1 exited with $(cat "$OUT/$1.rc" 2>/dev/null)"
    # A sanitizer build reports on standard error; it changes only a status of 0, so a tool
    # expected to fail would hide its report.
    grep -q "WARNING: ThreadSanitizer" "$OUT/$1.log" && fail "$1 has a ThreadSanitizer report"
    grep -q "$3" "$OUT/$1.log" || fail "$1 did not report '$3'"
}

check_soak() {
    local n=$1 min=$2 first last
    [ "$(wc -l <"$OUT/samples.log")" -eq "$n" ] || fail "the renderer was not asked $n times"
    grep -qv '^PLAYING ' "$OUT/samples.log" && fail "the renderer left PLAYING while mirroring"
    first=$(seconds "$(head -n 1 "$OUT/samples.log" | cut -d' ' -f2)")
    last=$(seconds "$(tail -n 1 "$OUT/samples.log" | cut -d' ' -f2)")
    awk -v a="$first" -v b="$last" -v m="$min" 'BEGIN { exit !(b - a >= m) }' ||
        fail "the position went from $first s to $last s in $(((n - 1) * 3)) s"
}
seconds() { echo "$1" | awk -F: '{ print ($1 * 3600) + ($2 * 60) + $3 }'; }

# Thirty seconds of a live mirror of a private Xvfb display, with sound (SOUND=sound: a private
# sound server and a tone played into the virtual audio device) or without (--no-sound), on
# gmediarender in host 2. While it runs, the renderer is asked every 3 s (plain SOAP, outside
# our stack) for its transport state and position: it must stay PLAYING with its position
# moving on, and it must have fetched our live transport stream "/mirror/<40 hex>". With
# sound, the first seconds of that stream (read again from the server over loopback) carry
# H.264 and AAC, and the tone is heard in them. `orvantide-cli stop` then ends the session.
mirror_soak() {
    local sound=$1 codecs level
    export SOUND=$sound
    [ "$sound" = sound ] && start_sound_server
    local controller='
host1_prepare
start_display
find_transport
flag=--no-sound
[ "$SOUND" = sound ] && flag=
"$BIN" mirror --device "$NAME" --display "$display" $flag --interface "$NETNS_IFACE" --timeout "$(scaled 15)" \
    2>"$OUT/mirror.log" &
mirror=$!
if waitfor "$OUT/mirror.log" "state PLAYING" 60; then
    [ "$SOUND" = sound ] && play_tone
    soak 10
    [ "$SOUND" = sound ] && save_mirror_stream
    "$BIN" stop --device "$NAME" --interface "$NETNS_IFACE" --timeout "$(scaled 15)" 2>"$OUT/stop.log"
    echo $? >"$OUT/stop.rc"
fi
finish $mirror mirror 20
kill $xvfb
'
    cli_hosts_run 240 mirror.rc "$controller"

    grep -q 'state PLAYING' "$OUT/mirror.log" || fail "the renderer did not report PLAYING"
    check_soak 10 20
    # The server's log (the tool's standard error): the request and the stream's type.
    grep -Eq 'GET /mirror/[0-9a-f]{40} HTTP' "$OUT/mirror.log" || fail "the renderer did not fetch /mirror/<40 hex>"
    grep -q 'Content-type: video/vnd.dlna.mpeg-tts' "$OUT/mirror.log" ||
        fail "the stream was not served as an MPEG transport stream"
    if [ "$sound" = sound ]; then
        [ -s "$OUT/stream.ts" ] || fail "the stream could not be read again over loopback"
        codecs=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$OUT/stream.ts")
        echo "$codecs" | grep -qx h264 || fail "no H.264 in the stream ('$codecs')"
        echo "$codecs" | grep -qx aac || fail "no AAC in the stream ('$codecs')"
        level=$(max_volume "$OUT/stream.ts")
        awk -v l="${level:--1000}" 'BEGIN { exit !(l > -30) }' ||
            fail "the tone is not in the stream's sound (max volume '$level' dB)"
    fi
    [ "$(cat "$OUT/stop.rc")" = 0 ] || fail "stop exited with $(cat "$OUT/stop.rc")"
    [ "$(cat "$OUT/mirror.rc")" = 0 ] || fail "the mirroring process did not end by itself ($(cat "$OUT/mirror.rc"))"
}

# A live mirror with sound that starts while the sound server KIND (pulseaudio or pipewire)
# stands still (stopped) until 4 s into the session, longer than a call's time limit (3 s):
# the renderer plays,
# and once the server answers the output is switched to the virtual device (one, never a
# second), a tone played into it is in the stream gmediarender plays, and the end of the
# session gives the user's output back.
mirror_stopped_start() {
    local kind=$1 level devices stopped
    local answered=0
    start_sound "$kind" "$OUT/sound" "$OUT/sound.log" || answered=$?
    cli_hosts_pids+=("${sound_pids[@]}")  # ended with the test, also when it did not answer
    [ $answered = 0 ] || fail "$kind did not answer"
    [ "$kind" = pipewire ] && stopped=("${pipewire_pids[@]}") || stopped=($pulse)
    export STOPPED="${stopped[*]}"
    local controller='
host1_prepare
start_display
kill -STOP $STOPPED
"$BIN" mirror --device "$NAME" --display "$display" --interface "$NETNS_IFACE" --timeout "$(scaled 15)" \
    2>"$OUT/mirror.log" &
mirror=$!
# Stopped from before the session starts (the tool first finds the renderer) until 4 s after.
waitfor "$OUT/mirror.log" "mirroring to" 60
sleep 4
kill -CONT $STOPPED
if waitfor "$OUT/mirror.log" "state PLAYING" 60 && wait_default orvantide_audio; then
    play_tone
    sleep 1
    save_mirror_stream
    pactl list short sinks >"$OUT/sinks.log"
    "$BIN" stop --device "$NAME" --interface "$NETNS_IFACE" --timeout "$(scaled 15)" 2>"$OUT/stop.log"
    echo $? >"$OUT/stop.rc"
fi
finish $mirror mirror 20
kill $xvfb
'
    cli_hosts_run 200 mirror.rc "$controller"
    kill -CONT "${stopped[@]}" 2>/dev/null

    grep -q 'state PLAYING' "$OUT/mirror.log" || fail "$kind: the renderer did not report PLAYING"
    [ -s "$OUT/sinks.log" ] || fail "$kind: the output was not switched to the virtual device once the server answered"
    devices=$(cut -f2 "$OUT/sinks.log" | grep -c '^orvantide_audio')
    [ "$devices" = 1 ] || fail "$kind: $devices virtual devices: $(cut -f2 "$OUT/sinks.log" | tr '\n' ' ')"
    [ -s "$OUT/stream.ts" ] || fail "$kind: the stream could not be read again over loopback"
    level=$(max_volume "$OUT/stream.ts")
    awk -v l="${level:--1000}" 'BEGIN { exit !(l > -30) }' ||
        fail "$kind: the tone is not in the stream's sound (max volume '$level' dB)"
    [ "$(cat "$OUT/stop.rc")" = 0 ] || fail "$kind: stop exited with $(cat "$OUT/stop.rc")"
    [ "$(cat "$OUT/mirror.rc")" = 0 ] || fail "$kind: the mirroring process did not end by itself ($(cat "$OUT/mirror.rc"))"
    wait_default user_speakers || fail "$kind: the user's output is not given back at the end (the default is '$(pactl get-default-sink)')"
}

# A live mirror with sound on gmediarender while no sound server answers it, with an output
# still owed by a run that ended without giving it back (owe_speakers): with no server running
# (none), and with the server KIND stopped for the whole session (stopped). The renderer plays
# the stream for a few seconds, and once the session has ended the setting still names the user's
# speakers. With the server back and our device still its default, the next start of the tool
# gives them back: the default is theirs and nothing is owed.
mirror_owed_silent() {
    local kind=$1 how owed answered=0
    start_sound "$kind" "$out/sound" "$out/sound.log" || answered=$?
    cli_hosts_pids+=("${sound_pids[@]}")
    [ $answered = 0 ] || fail "$kind did not answer"
    start_xvfb "$out" 320x180
    cli_hosts_pids+=($xvfb)
    export DISPLAY_NEXT=$display
    local session='
host1_prepare
start_display
"$BIN" mirror --device "$NAME" --display "$display" --interface "$NETNS_IFACE" --timeout "$(scaled 15)" \
    2>"$OUT/mirror.log" &
mirror=$!
if waitfor "$OUT/mirror.log" "state PLAYING" 60; then
    sleep 3  # the television reads the stream
    "$BIN" stop --device "$NAME" --interface "$NETNS_IFACE" --timeout "$(scaled 15)" 2>"$OUT/stop.log"
    echo $? >"$OUT/stop.rc"
fi
finish $mirror mirror 30
kill $xvfb
'
    for how in none stopped; do
        local what="$kind/$how"
        cli_hosts_row "$how"
        owe_speakers "$OUT/home1" || fail "$what: our device did not become the default output"
        silence_sound "$kind" "$how"
        cli_hosts_run 200 mirror.rc "$session"
        [ "$how" = stopped ] && kill -CONT "${silenced[@]}"
        grep -q 'state PLAYING' "$OUT/mirror.log" || fail "$what: the renderer did not report PLAYING"
        grep -Eq 'GET /mirror/[0-9a-f]{40} HTTP' "$OUT/mirror.log" || fail "$what: the renderer did not fetch the stream"
        [ "$(cat "$OUT/stop.rc")" = 0 ] || fail "$what: stop exited with $(cat "$OUT/stop.rc")"
        [ "$(cat "$OUT/mirror.rc")" = 0 ] || fail "$what: the mirroring process ended with $(cat "$OUT/mirror.rc")"
        owed=$(owed_setting "$OUT/home1")
        [ "$owed" = user_speakers ] || fail "$what: the session left '$owed' owed, not user_speakers"
        grep -q "Don't restore" "$OUT/mirror.log" && fail "$what: $(grep "Don't restore" "$OUT/mirror.log")"
        if [ "$how" = none ]; then
            answered=0
            restart_sound "$kind" "$out/sound" "$out/sound-again.log" || answered=$?
            cli_hosts_pids+=("${sound_pids[@]}")
            [ $answered = 0 ] || fail "$kind did not start again"
        fi
        virtual_default || fail "$what: our device is not the default output once the server is back"
        echo "$what: after the session the setting names '$owed'; the server is back with '$(pactl get-default-sink)' the default"

        # The next start (no television of that name: it ends once it has looked).
        ORVANTIDE_HOME="$OUT/home1" unshare -n -- "$BIN" mirror --device "No Such Television" \
            --display "$DISPLAY_NEXT" --timeout 1 2>"$OUT/next.log"
        answered=$?
        [ "$answered" = 3 ] || fail "$what: the next start ended with $answered, not 3 (no such device)"
        wait_default user_speakers ||
            fail "$what: after the next start the default is '$(pactl get-default-sink)', not the owed output"
        owed=$(owed_setting "$OUT/home1")
        [ -z "$owed" ] || fail "$what: '$owed' is still owed after the next start"
        echo "$what: the next start gave the owed output back: default '$(pactl get-default-sink)', nothing owed"
    done
}

# --- Functions for the scripts of host 1.
host1_prepare() {
    for _ in $(seq 100); do [ -z "$(ip -6 addr show tentative)" ] && break; sleep 0.1; done
    export ORVANTIDE_HOME="$OUT/home1"
}

start_display() { start_xvfb "$OUT" 640x360; }

waitfor() {
    for _ in $(seq "$(scaled $(($3 * 10)))"); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
    return 1
}

# The sound server's default output is $1 within 10 s (scaled).
wait_default() {
    for _ in $(seq "$(scaled 100)"); do [ "$(pactl get-default-sink 2>/dev/null)" = "$1" ] && return 0; sleep 0.1; done
    return 1
}

finish() {
    local pid=$1 name=$2 secs=$3
    for _ in $(seq "$(scaled $((secs * 10)))"); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
        kill "$pid"
        wait "$pid"
        echo running >"$OUT/$name.rc"
    else
        wait "$pid"
        echo $? >"$OUT/$name.rc"
    fi
}

find_transport() {
    local renderer location description path
    renderer=$(echo $NETNS_ADDRS | cut -d" " -f2)
    # The renderer answers once it has started: searched again until then (a minute, scaled).
    location=$(/usr/bin/python3 - "$NETNS_ADDR" "$renderer" "$(scaled 60)" <<'PY'
import socket, sys, time
me, renderer, seconds = sys.argv[1], sys.argv[2], int(sys.argv[3])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((me, 0))
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(me))
s.settimeout(0.5)
search = ("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\n"
          "ST: urn:schemas-upnp-org:device:MediaRenderer:1\r\n\r\n").encode()
end = time.time() + seconds
while time.time() < end:
    s.sendto(search, ("239.255.255.250", 1900))
    try:
        while True:
            data, peer = s.recvfrom(9000)
            if peer[0] != renderer:
                continue
            for line in data.decode(errors="replace").split("\r\n"):
                if line.lower().startswith("location:"):
                    print(line.split(":", 1)[1].strip())
                    sys.exit(0)
    except socket.timeout:
        pass
sys.exit(1)
PY
    ) || return 1
    description=$(curl -s -m 5 "$location" | tr -d "\n\r")
    transport=$(echo "$description" | grep -o "urn:schemas-upnp-org:service:AVTransport:[0-9]*" | head -n 1)
    path=$(echo "$description" | grep -o "AVTransport:[0-9]*</serviceType>.*" | grep -o "<controlURL>[^<]*" |
        head -n 1)
    path=${path#<controlURL>}
    case "$path" in
        http://*) control=$path ;;
        /*) control="$(echo "$location" | grep -o '^http://[^/]*')$path" ;;
        *) control="${location%/*}/$path" ;;
    esac
}

ask() {
    curl -s -m 5 -H "Content-Type: text/xml; charset=\"utf-8\"" \
        -H "SOAPACTION: \"$transport#$1\"" \
        --data-binary "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:$1 xmlns:u=\"$transport\"><InstanceID>0</InstanceID></u:$1></s:Body></s:Envelope>" \
        "$control"
}

soak() {
    local state position
    for _ in $(seq "$1"); do
        sleep 3
        state=$(ask GetTransportInfo | grep -o "<CurrentTransportState>[^<]*" | cut -d">" -f2)
        position=$(ask GetPositionInfo | grep -o "<RelTime>[^<]*" | cut -d">" -f2)
        echo "$state $position" >>"$OUT/samples.log"
    done
}

# Reads 6 s of the stream the television was handed (its URL and our port from the mirroring
# log) into $OUT/stream.ts, as a second reader of the running stream.
save_mirror_stream() {
    local url port
    url=$(grep -Eo "GET /mirror/[0-9a-f]{40}" "$OUT/mirror.log" | head -n 1 | cut -d" " -f2)
    # The lines of a logged request head follow its entry, each after the mark "  | ".
    port=$(grep -Eo "^  \| Host: [0-9.]+:[0-9]+" "$OUT/mirror.log" | head -n 1 | cut -d: -f3)
    curl -s -m 6 "http://127.0.0.1:$port$url" -o "$OUT/stream.ts"
}

export -f host1_prepare start_display waitfor wait_default finish find_transport ask soak play_tone save_mirror_stream

# orvantide-cli mirror with sound, interrupted (SIGTERM) during its start, which waits for the
# sound server KIND stopped from before the start: the tool stops the session and ends with
# status 0, and the user's output is where it was, also once the server goes on.
mirror_interrupted_start() {
    local kind=$1 stopped answered=0
    start_sound "$kind" "$OUT/sound" "$OUT/sound.log" || answered=$?
    cli_hosts_pids+=("${sound_pids[@]}")
    [ $answered = 0 ] || fail "$kind did not answer"
    [ "$kind" = pipewire ] && stopped=("${pipewire_pids[@]}") || stopped=($pulse)
    export STOPPED="${stopped[*]}"
    local controller='
host1_prepare
start_display
kill -STOP $STOPPED
"$BIN" mirror --device "$NAME" --display "$display" --interface "$NETNS_IFACE" --timeout "$(scaled 15)" \
    2>"$OUT/mirror.log" &
mirror=$!
waitfor "$OUT/mirror.log" "mirroring to" 60
sleep 1
kill -TERM $mirror
finish $mirror mirror 20
kill -CONT $STOPPED
kill $xvfb
'
    cli_hosts_run 200 mirror.rc "$controller"
    kill -CONT "${stopped[@]}" 2>/dev/null
    grep -q "state PLAYING" "$OUT/mirror.log" && fail "$kind: the renderer played although the start was interrupted"
    [ "$(cat "$OUT/mirror.rc")" = 0 ] || fail "$kind: the tool did not end in order ($(cat "$OUT/mirror.rc"))"
    wait_default user_speakers || fail "$kind: the user's output is not the default after the end ('$(pactl get-default-sink)')"
    sleep 2
    wait_default user_speakers || fail "$kind: the default changed after the end ('$(pactl get-default-sink)')"
}
