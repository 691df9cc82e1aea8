# A private desktop for end-to-end tests: an Xvfb display and a PulseAudio server of the test's
# own, a test tone and a loudness probe. Sourced by the shell tests; nothing here touches the
# user's display or sound server.
#
#   require TOOL...           skips the test (exit 77) unless every TOOL is installed
#   start_xvfb DIR GEOMETRY   starts Xvfb on a display number it picks itself (-displayfd, far
#                             from any desktop's); $display is its name, $xvfb its pid; its log
#                             is DIR/xvfb.log
#   start_pulse DIR LOG [bare]  starts PulseAudio with its own runtime folder DIR and socket, and
#                             a null sink standing in for the speakers; every later process uses
#                             it (PULSE_SERVER); $pulse is its pid; false when it does not answer.
#                             "bare": no speakers, only the placeholder "auto_null" that
#                             module-always-sink makes while the server has no output
#   start_pipewire DIR LOG    the same with PipeWire: its own session bus, pipewire,
#                             wireplumber and pipewire-pulse (the PulseAudio protocol), all
#                             as plain processes of the test; their pids are in $sound_pids
#   start_sound KIND DIR LOG  start_pulse (KIND pulseaudio) or start_pipewire (KIND pipewire);
#                             the sound server's pids are in $sound_pids either way
#   kill_sound KIND           ends the sound server as a crash does (SIGKILL): pulseaudio, or
#                             pipewire, wireplumber and pipewire-pulse (their session bus stays)
#   restart_sound KIND DIR LOG [later|bare]  starts the killed server again in the same folder
#                             with the same "user_speakers", choosing no default output itself
#                             (as the user's server does when it restarts); adds to
#                             $sound_pids. "later": PipeWire's session manager is not started
#                             with it (until start_session_manager LOG), as when wireplumber
#                             comes up after pipewire-pulse; "bare": no speakers, the server
#                             plays into its placeholder "auto_null" (PulseAudio's
#                             module-always-sink, pipewire-pulse's fallback sink), as a
#                             desktop's server is before its session manager has found a device;
#                             returns once the placeholder is there
#   add_speakers NAME         a null sink NAME, described as NAME, standing in for an output
#                             device that comes up (found by the session manager)
#   play_tone [SINK]          once the virtual audio device (or SINK) exists, plays a 440 Hz
#                             tone into it for a minute, in the background; SINK "default":
#                             to the default output, following it when the default changes
#   max_volume FILE           prints the loudest sound of FILE in dB (the tone is about -12 dB,
#                             the silence of a failed capture far below -30)
#   wait_up CMD...            runs CMD (quietly) until it succeeds, for up to a minute: the
#                             servers above get that long to come up; false when CMD never did
#   virtual_default           the virtual audio device (loaded as the program loads it, when
#                             missing) is the default output; false when it is not within 20 s
#   owe_speakers HOME         what a run that ended without giving the user's output back
#                             leaves: virtual_default, and the setting "originalAudioDevice"
#                             naming "user_speakers" in the settings of the program's home HOME
#   owed_setting HOME         prints the setting "originalAudioDevice" of HOME (empty: none)

require() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool not available"; exit 77; }
    done
}

# scaled: how much longer the waits are in this build (time-scale.sh).
. "$(dirname "${BASH_SOURCE[0]}")/time-scale.sh"

# A server of the test may take long to come up beside parallel builds or in a sanitizer
# build (Xvfb took more than 10 s at a load of 46): each gets a minute, as the program's own
# start does in the tests, longer in a slower build.
wait_up() {
    local deadline=$((SECONDS + $(scaled 60)))
    until "$@" >/dev/null 2>&1; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# Xvfb has written its display number, or has ended without.
xvfb_answered() {
    [ -s "$1/display" ] || ! kill -0 "$xvfb"
}

start_xvfb() {
    local dir=$1 geometry=$2
    exec 5>"$dir/display"
    Xvfb -displayfd 5 -screen 0 "${geometry}x24" -nolisten tcp -noreset >"$dir/xvfb.log" 2>&1 &
    xvfb=$!
    wait_up xvfb_answered "$dir"
    display=":$(head -n 1 "$dir/display" | tr -d "[:space:]")"
}

start_pulse() {
    local run=$1 log=$2 speakers=(-L "module-null-sink sink_name=user_speakers sink_properties=device.description=Speakers")
    [ "${3:-}" = bare ] && speakers=(-L module-always-sink)
    mkdir -p "$run"
    export XDG_RUNTIME_DIR="$run" PULSE_RUNTIME_PATH="$run" PULSE_SERVER="unix:$run/native"
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --disable-shm=yes \
        -L "module-native-protocol-unix auth-anonymous=1 socket=$run/native" \
        "${speakers[@]}" >"$log" 2>&1 &
    pulse=$!
    wait_up pactl info
}

start_pipewire() {
    local run=$1 log=$2
    mkdir -p "$run"
    chmod 700 "$run"
    # Everything of the server lives in the test's folder: runtime sockets, configuration and
    # state (no user or system session is touched; no systemd, no real-time service needed).
    export XDG_RUNTIME_DIR="$run" PIPEWIRE_RUNTIME_DIR="$run" PULSE_RUNTIME_PATH="$run/pulse" \
        XDG_CONFIG_HOME="$run/config" XDG_STATE_HOME="$run/state" PULSE_SERVER="unix:$run/pulse/native" \
        DBUS_SESSION_BUS_ADDRESS="unix:path=$run/bus"
    sound_pids=()
    # wireplumber works through a session bus: a private one.
    dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" >>"$log" 2>&1 &
    sound_pids+=($!)
    wait_up test -S "$run/bus"
    start_pipewire_daemons "$run" "$log" || return 1
    wait_up pactl set-default-sink user_speakers
}

# pipewire, wireplumber and pipewire-pulse with the speakers, on the session bus already there;
# with $3 "later", no wireplumber (start_session_manager starts it); with $3 "bare", no
# speakers: pipewire-pulse makes its placeholder, and is there for clients once it has.
start_pipewire_daemons() {
    local run=$1 log=$2 manager=${3:-now}
    pipewire >>"$log" 2>&1 &
    sound_pids+=($!)
    pipewire_pids=($!)
    # A killed server leaves its socket file behind: pipewire is there when it takes a client.
    # wireplumber finding no server ends at once, and with no session manager no default
    # output is chosen or can be set.
    wait_up timeout 5 pw-cli info 0
    [ "$manager" = later ] || start_session_manager "$log"
    if [ "$manager" = bare ]; then
        # pipewire-pulse makes its placeholder a moment after it answers: its socket takes
        # its place (a socket keeps working under a new name) once the placeholder is there,
        # so that clients find the server as it is then.
        local starting=$run/pulse-starting
        mkdir -p "$starting"
        PULSE_RUNTIME_PATH=$starting pipewire-pulse >>"$log" 2>&1 &
        sound_pids+=($!)
        pipewire_pids+=($!)
        PULSE_SERVER=unix:$starting/native wait_up placeholder_up || return 1
        mv -f "$starting/native" "$PULSE_RUNTIME_PATH/native"
        wait_up pactl info
        return
    fi
    pipewire-pulse >>"$log" 2>&1 &
    sound_pids+=($!)
    pipewire_pids+=($!)
    wait_up pactl info || return 1
    # The speakers the virtual device stands in for, as on the PulseAudio server.
    pactl load-module module-null-sink sink_name=user_speakers \
        sink_properties=device.description=Speakers >/dev/null
}

# The server plays into its placeholder output.
placeholder_up() {
    pactl list short sinks | cut -f2 | grep -qx auto_null
}

add_speakers() {
    pactl load-module module-null-sink sink_name="$1" sink_properties=device.description="$1" >/dev/null
}

start_session_manager() {
    wireplumber >>"$1" 2>&1 &
    sound_pids+=($!)
    pipewire_pids+=($!)
}

kill_sound() {
    local p
    case "$1" in
        pulseaudio) kill -KILL "$pulse" 2>/dev/null; wait "$pulse" 2>/dev/null ;;
        pipewire)
            for p in "${pipewire_pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
            for p in "${pipewire_pids[@]}"; do wait "$p" 2>/dev/null; done
            ;;
    esac
}

# Leaves the sound server KIND ($1) answering nothing: HOW ($2) none ends it, stopped stops its
# processes (SIGSTOP), which are then in `silenced` for the kill -CONT that lets them go on.
silence_sound() {
    [ "$1" = pipewire ] && silenced=("${pipewire_pids[@]}") || silenced=($pulse)
    case "$2" in
        none) kill_sound "$1" ;;
        stopped) kill -STOP "${silenced[@]}" ;;
    esac
}

restart_sound() {
    local kind=$1 run=$2 log=$3 manager=${4:-now}
    case "$kind" in
        pulseaudio)
            local mode=() answered
            [ "$manager" = bare ] && mode=(bare)
            start_pulse "$run" "$log" "${mode[@]}"
            answered=$?
            sound_pids+=($pulse)
            return $answered
            ;;
        pipewire) start_pipewire_daemons "$run" "$log" "$manager" ;;
    esac
}

start_sound() {
    local kind=$1 run=$2 log=$3
    case "$kind" in
        pulseaudio)
            start_pulse "$run" "$log"
            local answered=$?
            sound_pids=($pulse)
            return $answered
            ;;
        pipewire) start_pipewire "$run" "$log" ;;
        *) echo "unknown sound server '$kind'"; return 1 ;;
    esac
}

play_tone() {
    local device=${1:-orvantide_audio} target=()
    if [ "$device" != default ]; then
        target=(--device="$device")
        for _ in $(seq 100); do pactl list short sinks 2>/dev/null | grep -q "$device" && break; sleep 0.1; done
    fi
    # A tenth of a second holds 44 whole periods: repeated, it is the tone without a seam, and
    # it is ready at once, so the tone sounds as soon as its stream exists.
    /usr/bin/python3 -c '
import math, struct, sys
rate = 44100
frames = b"".join(struct.pack("<hh", v, v) for v in
                  (int(8000 * math.sin(2 * math.pi * 440 * i / rate)) for i in range(rate // 10)))
sys.stdout.buffer.write(frames * 600)' |
        pacat --playback "${target[@]}" --format=s16le --rate=44100 --channels=2 &
}

max_volume() {
    ffmpeg -v info -i "$1" -vn -af volumedetect -f null - 2>&1 |
        sed -n 's/.*max_volume: \(-\?[0-9.]*\) dB.*/\1/p'
}

virtual_default() {
    pactl list short sinks 2>/dev/null | cut -f2 | grep -qx orvantide_audio ||
        pactl load-module module-null-sink sink_name=orvantide_audio \
            "sink_properties='device.description=\"Orvantide Audio\" orvantide.uid=net.orvant.audiodriver_v2_3'" \
            >/dev/null || return 1
    # PipeWire refuses a default until its session manager is up (a server just restarted),
    # and the manager applies one set through pipewire-pulse a moment later: set until it holds.
    for _ in $(seq 200); do
        [ "$(pactl get-default-sink 2>/dev/null)" = orvantide_audio ] && return 0
        pactl set-default-sink orvantide_audio >/dev/null 2>&1
        sleep 0.1
    done
    return 1
}

settings_file() {
    echo "$1/.config/Orvantide/orvantide.plist"
}

owe_speakers() {
    local file
    file=$(settings_file "$1")
    mkdir -p "$(dirname "$file")"
    /usr/bin/python3 - "$file" <<'PY' || return 1
import os, plistlib, sys
path = sys.argv[1]
values = plistlib.load(open(path, "rb")) if os.path.exists(path) else {}
values["originalAudioDevice"] = "user_speakers"
with open(path, "wb") as f:
    plistlib.dump(values, f)
os.chmod(path, 0o600)
PY
    virtual_default
}

owed_setting() {
    local file
    file=$(settings_file "$1")
    [ -f "$file" ] || return 0
    /usr/bin/python3 -c 'import plistlib, sys; print(plistlib.load(open(sys.argv[1], "rb")).get("originalAudioDevice", ""))' "$file"
}

export -f wait_up xvfb_answered start_xvfb play_tone
