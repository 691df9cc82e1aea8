#!/bin/bash
# orvantide-cli mirror with sound, SIGTERM during its start while pipewire is stopped, on
# gmediarender in a second private test host: the tool ends in order and the user's output
# stays where it was (cli-renderer-hosts.sh).
set -u
source "$(dirname "$0")/../support/cli-renderer-hosts.sh"
cli_hosts_setup "Interrupted Sound Renderer" gmediarender Xvfb pactl pipewire wireplumber pipewire-pulse dbus-daemon
mirror_interrupted_start pipewire
echo "PASS: pipewire stopped as orvantide-cli mirror starts, SIGTERM during the start: the tool ends in order, the user's output stays"
