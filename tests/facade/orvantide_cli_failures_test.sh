#!/bin/bash
# tools/orvantide-cli when the renderer fails it: in two private test hosts joined by a veth
# pair, `orvantide-cli play` in host 1 plays a movie on a scripted renderer in host 2
# (tests/peers/scripted-dlna-renderer.py), one scripted failure per row:
#   - Play answered with fault 716 and a Stop that is never answered: the tool prints the
#     renderer's reason, not only the failure code, and ends within a few seconds with
#     status 1 instead of waiting for the Stop;
#   - the polls answered 401 once it plays (a television whose owner refused this computer):
#     the tool says so when it happens and ends with status 1, not at its 30 s start limit;
#   - Ctrl-C against a renderer that answers Stop and plays on: the tool says the Stop was
#     not confirmed and ends with status 1.
# Skips when the tool, ffmpeg or the test hosts are not available.
set -u
source "$(dirname "$0")/../support/cli-renderer-hosts.sh"
cli_hosts_setup "CLI Scripted Renderer" ffmpeg

make_movie
scripted_renderer

# One run of the tool against the scripted renderer (scripted_row), 120 s at most.
run_row() { scripted_row 120 "$@"; }

run_row fault716 "Play=716 Stop=silent" "^orvantide-cli: failed:" end 10
expect play 1 "Resource not found"
grep -q "Play" "$OUT/renderer.log" || fail "the renderer was not asked to play"

run_row poll401 "GetTransportInfo=401@playing GetPositionInfo=401@playing" "^orvantide-cli: .*refused control" end 10
expect play 1 "refused control (401 Unauthorized)"
grep -q "did not start playing within" "$OUT/play.log" && fail "the refusal was reported as a time-out"

run_row unconfirmed "Stop=ignore" "^orvantide-cli: state PLAYING" int 30
expect play 1 "did not confirm the stop"
grep -q "^Stop$" "$OUT/renderer.log" || fail "no Stop reached the renderer"
echo "PASS: a fault's reason, a 401 refusal and an unconfirmed stop end the player with status 1"
