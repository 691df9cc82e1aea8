#!/bin/bash
# orvantide-cli mirror with sound, started while pipewire is stopped for 4 s, on gmediarender in a
# second private test host: one virtual device, the tone in the stream once the server
# answers, the user's output back at the end (cli-renderer-hosts.sh).
set -u
source "$(dirname "$0")/../support/cli-renderer-hosts.sh"
cli_hosts_setup "Stopped Sound Renderer" gmediarender Xvfb curl pactl pacat ffprobe ffmpeg pipewire wireplumber pipewire-pulse dbus-daemon
mirror_stopped_start pipewire
echo "PASS: pipewire stopped for 4 s as orvantide-cli mirror starts: one virtual device, the sound in the stream, the user's output back"
