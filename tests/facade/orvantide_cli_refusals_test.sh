#!/bin/bash
# tools/orvantide-cli against a renderer that refuses it or leaves its Stop unanswered: in two
# private test hosts joined by a veth pair, `orvantide-cli play` in host 1 plays a movie on a
# scripted renderer in host 2 (tests/peers/scripted-dlna-renderer.py).
#   - A 401 on SetAVTransportURI, on Play, on the polls or on the Stop (Ctrl-C), each as a SOAP
#     fault 401 "Unauthorized" and as a bare HTTP 401: the tool prints the television's
#     refusal as the SDK logs it ("task error (code: 401): Unauthorized"), not the generic
#     texts of the alerts ("There was a problem starting playback…", "We didn't get a
#     response…"), and ends with status 1; a refused Stop ends the wait for it at once, also
#     for `orvantide-cli stop` from another process.
#   - A Stop that is never answered: the tool ends with status 1 and says so, and does not
#     count the controller it lost with the time-out as a confirmed stop.
# Skips when the tool, ffmpeg or the test hosts are not available.
set -u
source "$(dirname "$0")/../support/cli-renderer-hosts.sh"
cli_hosts_setup "CLI Refusing Renderer" ffmpeg

make_movie
scripted_renderer

# One run of the tool against the scripted renderer (scripted_row), 90 s at most.
run_row() { scripted_row 90 "$@"; }

# The tool's own lines (the SDK's log lines beside them name the alerts' texts too).
own() { grep "^orvantide-cli: " "$OUT/play.log"; }

refusal="task error (code: 401): Unauthorized"
for form in 401 http401; do
    for row in "SetAVTransportURI=$form" "Play=$form" \
        "GetTransportInfo=$form@playing GetPositionInfo=$form@playing"; do
        run_row "$form-${row%%=*}" "$row" "^orvantide-cli: failed:" end 10
        expect play 1 "^orvantide-cli: failed: .*$refusal"
        own | grep -q "There was a problem starting playback\|didn't get a response" &&
            fail "$row: the refusal was reported with a generic text"
    done
    # Ctrl-C while it plays: the refused Stop ends the wait at once, well before its 15 s.
    run_row "$form-Stop" "Stop=$form" "^orvantide-cli: state PLAYING" int 8
    expect play 1 "did not carry out the stop ($refusal)"
    grep -q "^Stop$" "$OUT/renderer.log" || fail "Stop=$form: no Stop reached the renderer"
    # The same from `orvantide-cli stop`, which otherwise waits 15 s for the device.
    run_row "$form-stop-command" "Stop=$form" "^orvantide-cli: found" end 8 stop
    expect play 1 "did not carry out the stop ($refusal)"
done

# A Stop never answered: its time-out drops the controller; that is no confirmation.
run_row silent-Stop "Stop=silent" "^orvantide-cli: state PLAYING" int 25
expect play 1 "did not carry out the stop\|no longer under control"
grep -q "^Stop$" "$OUT/renderer.log" || fail "Stop=silent: no Stop reached the renderer"
echo "PASS: refusals (SOAP fault and HTTP 401) are told as logged, and an unanswered stop ends with status 1"
