#!/bin/bash
# Thirty seconds of a live mirror of a real display on a real renderer, through the whole
# road: in two private test hosts joined by a veth pair, `orvantide-cli mirror` in host 1
# mirrors a private Xvfb display to gmediarender in host 2, once without sound and once with
# the sound of a private PulseAudio server (a tone played into the virtual audio device).
# While it runs, the renderer is asked every 3 s (plain SOAP, outside our stack) for its
# transport state and position: it must stay PLAYING with its position moving on, and it must
# have fetched our live transport stream "/mirror/<40 hex>"; with sound that stream carries
# AAC beside H.264 and the tone is heard in it. `orvantide-cli stop` then ends the session.
# Skips when a tool or the test hosts are not available.
set -u
source "$(dirname "$0")/../support/cli-renderer-hosts.sh"
cli_hosts_setup "Mirror Soak Renderer" gmediarender Xvfb curl pulseaudio pactl pacat ffprobe ffmpeg
mirror_soak no-sound
cli_hosts_row sound
mirror_soak sound
echo "PASS: 30 s of a mirrored Xvfb display stay PLAYING on gmediarender, without and with sound"
