# An output given back late: a run that streamed sound ended during its session without giving
# the user's output back (killed), and the sound server's default moved to another output
# meanwhile (as a server that restarted and chose one of its own leaves it). The next run of a
# tool that streams sound gives the owed output back at its start, before it switches to the
# virtual audio device and remembers the output that device replaces; so the session's end
# leaves the user's output, not the other one.
#
#   owed_case KIND TOOL   on the sound server KIND (pulseaudio or pipewire), the next run is
#                         TOOL: serve (`orvantide-serve --display :N --sound`, a whole session)
#                         or cli (`orvantide-cli mirror` with sound, which here finds no device
#                         and ends: only its start counts)
source "$(dirname "${BASH_SOURCE[0]}")/serve-sound.sh"
cli_bin="${ORVANTIDE_BINARY_DIR:-$(dirname "${BASH_SOURCE[0]}")/../../build}/tools/orvantide-cli"

owed_case() {
    local kind=$1 tool=$2 serve began configured
    server_session orvantide-sound-owed owed "$kind" Xvfb pactl python3
    if [ "$tool" = cli ]; then
        [ -x "$cli_bin" ] || { echo "SKIP: orvantide-cli not built"; exit 77; }
        # It looks for devices: in a network of its own, with no interface up.
        unshare -n true 2>/dev/null || { echo "SKIP: no private network namespace"; exit 77; }
    fi

    # A session switches the output to the virtual device and remembers the user's; the run
    # is killed before it can give it back.
    start_serve --display "$display" --sound --exit-after 120
    serve=${pids[-1]}
    wait_for_default orvantide_audio || fail "$kind/$tool: the virtual audio device is not the default output (it is '$default')"
    kill -KILL "$serve"
    wait "$serve" 2>/dev/null
    grep -q "Set the system sound output device" "$out/log" || fail "$kind/$tool: the first run did not switch the output"
    cp "$out/log" "$out/log.killed"
    pactl load-module module-null-sink sink_name=other_speakers \
        sink_properties=device.description=Other >/dev/null || fail "$kind/$tool: no second output"
    pactl set-default-sink other_speakers
    wait_for_default other_speakers || fail "$kind/$tool: the default output did not move to the other one (it is '$default')"

    case "$tool" in
        serve)
            start_serve --display "$display" --sound --exit-after 120
            serve=${pids[-1]}
            for _ in $(seq "$(scaled 100)"); do grep -q "Audio capture configured successfully" "$out/log" && break; sleep 0.1; done
            began=$(grep -n "Restore the original system sound output device" "$out/log" | head -n 1 | cut -d: -f1)
            configured=$(grep -n "Start audio capture configuration" "$out/log" | head -n 1 | cut -d: -f1)
            [ -n "$configured" ] || fail "$kind/serve: the next session did not start its sound"
            [ -n "$began" ] && [ "$began" -lt "$configured" ] ||
                fail "$kind/serve: the next session did not give the owed output back before its switch"
            wait_for_default orvantide_audio || fail "$kind/serve: the next session did not switch (the default is '$default')"
            quit_serve "$serve"
            wait_for_default user_speakers ||
                fail "$kind/serve: after the next session the default is '$default', not the owed output"
            ;;
        cli)
            ORVANTIDE_HOME="$out/home" unshare -n -- "$cli_bin" mirror --device "No Such Television" \
                --display "$display" --timeout 1 2>"$out/cli.log"
            local rc=$?
            [ "$rc" = 3 ] || { cat "$out/cli.log"; fail "$kind/cli: the tool ended with $rc, not 3 (no such device)"; }
            grep -q "Restore the original system sound output device" "$out/cli.log" ||
                { tail -n 20 "$out/cli.log"; fail "$kind/cli: the tool did not give the owed output back"; }
            wait_for_default user_speakers ||
                { tail -n 20 "$out/cli.log"; fail "$kind/cli: after the tool's start the default is '$default', not the owed output"; }
            ;;
    esac
    echo "PASS: $kind: an output left owed by a killed run is given back at the start of the next $tool run"
}

# An output still owed by a run that ended without giving it back (owe_speakers: our device the
# default, the setting naming the user's speakers) outlives a session that no sound server
# answered: with none running (HOW none), and with the server stopped for the whole session
# (HOW stopped). orvantide-serve --sound is read for 3 s, as a television reads it, and told to
# quit: the setting still names the speakers, and nothing says that our device was the user's
# choice. With the server back and our device still its default, the next run's start gives
# the speakers back, and its end leaves them with nothing owed.
#   silent_session_case KIND   on the sound server KIND (pulseaudio or pipewire)
silent_session_case() {
    local kind=$1 how serve owed
    server_session orvantide-serve-sound-owed-silent owed-silent "$kind" Xvfb pactl curl python3
    for how in none stopped; do
        local what="$kind/$how"
        owe_speakers "$out/home" || fail "$what: our device did not become the default output"
        silence_sound "$kind" "$how"
        start_serve --display "$display" --sound --exit-after 60
        serve=${pids[-1]}
        curl -sN --max-time "$(scaled 3)" "$url" -o "$dir/$how.ts"
        [ -s "$dir/$how.ts" ] || fail "$what: the reader got no stream"
        quit_serve "$serve"
        cp "$out/log" "$out/log.$how"
        owed=$(owed_setting "$out/home")
        [ "$owed" = user_speakers ] || fail "$what: the session left '$owed' owed, not user_speakers"
        ! grep -q "Don't restore" "$out/log" || fail "$what: $(grep "Don't restore" "$out/log")"
        grep -q "Audio capture lost" "$out/log" && fail "$what: a capture that never ran is said to be lost"
        case "$how" in
            none) sound_up restart_sound "$kind" "$dir/run" "$dir/server-again.log" || fail "$kind did not start again" ;;
            stopped) kill -CONT "${silenced[@]}" ;;
        esac
        virtual_default || fail "$what: our device is not the default output once the server is back"
        echo "$what: after the session the setting names '$owed'; the server is back with '$(pactl get-default-sink)' the default"

        start_serve --display "$display" --sound --exit-after 60
        serve=${pids[-1]}
        for _ in $(seq "$(scaled 100)"); do grep -q "Audio capture configured successfully" "$out/log" && break; sleep 0.1; done
        grep -q "Audio capture configured successfully" "$out/log" || fail "$what: the next session did not start its sound"
        quit_serve "$serve"
        wait_for_default user_speakers || fail "$what: after the next run the default is '$default', not the owed output"
        owed=$(owed_setting "$out/home")
        [ -z "$owed" ] || fail "$what: '$owed' is still owed after the next run"
        echo "$what: the next run gave the owed output back: default '$default', nothing owed"
    done
    echo "PASS: $kind: an owed output outlives sessions that no sound server answered, and the next run gives it back"
}
