#!/bin/bash
# The live stream's type as the television is told it and as it is served: in two private
# test hosts joined by a veth pair, `orvantide-cli mirror --display :N --no-sound` in host 1
# mirrors a private Xvfb display to a scripted renderer in host 2
# (tests/peers/scripted-dlna-renderer.py) that checks the stream as a strict renderer does
# before it takes SetAVTransportURI: a HEAD (curl) and the first bytes of a GET of the URI.
# It refuses with 714 "Illegal MIME-type" when the DIDL's protocolInfo names another type than
# the server's answers. Once as a renderer of 188-byte packets, once as a Sony television
# (192-byte packets): the DIDL, the HEAD and the GET name one type, the one of the live
# stream, and the renderer plays.
# Skips when the tool, curl, Xvfb or the test hosts are not available.
set -u
source "$(dirname "$0")/../support/cli-renderer-hosts.sh"
cli_hosts_setup "CLI Strict Renderer" curl Xvfb

scripted_renderer
live_type=video/vnd.dlna.mpeg-tts

# MODEL names the renderer's model ("KD-" is a Sony television's); PACKET is the packet size
# its stream must have.
for row in "GMediaRender 188" "KD-55X9000 192"; do
    model=${row% *} packet=${row#* }
    export RULES="SetAVTransportURI=checkmime MODEL=$model"
    cli_hosts_row "$model"
    controller='
host1_prepare
start_display
"$BIN" mirror --device "$NAME" --display "$display" --no-sound --interface "$NETNS_IFACE" --timeout "$(scaled 15)" \
    2>"$OUT/mirror.log" &
mirror=$!
waitfor "$OUT/mirror.log" "^orvantide-cli: state PLAYING\|^orvantide-cli: failed:\|^orvantide-cli: mirroring ended" 60
kill -INT $mirror
finish $mirror mirror 30
kill $xvfb
'
    cli_hosts_run 150 mirror.rc "$controller"

    line=$(grep "^mime " "$OUT/renderer.log" | head -n 1)
    [ -n "$line" ] || fail "$model: the renderer was not handed the stream"
    [ "$line" = "mime didl=$live_type head=$live_type get=$live_type packet=$packet" ] ||
        fail "$model: the DIDL and the answers disagree ($line)"
    grep -q "^orvantide-cli: state PLAYING" "$OUT/mirror.log" || fail "$model: the renderer did not play"
    expect mirror 0 "^orvantide-cli: stopping"
done
echo "PASS: the DIDL, the HEAD and the GET of the mirroring stream name $live_type, for 188 and 192-byte packets"
