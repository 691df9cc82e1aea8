#!/bin/bash
# orvantide-cli mirror with sound, started while pulseaudio is stopped for 4 s, on gmediarender in a
# second private test host: one virtual device, the tone in the stream once the server
# answers, the user's output back at the end (cli-renderer-hosts.sh).
set -u
source "$(dirname "$0")/../support/cli-renderer-hosts.sh"
cli_hosts_setup "Stopped Sound Renderer" gmediarender Xvfb curl pactl pacat ffprobe ffmpeg pulseaudio
mirror_stopped_start pulseaudio
echo "PASS: pulseaudio stopped for 4 s as orvantide-cli mirror starts: one virtual device, the sound in the stream, the user's output back"
