#!/bin/bash
# orvantide-cli mirror with sound on gmediarender in a second private test host, while pipewire is not
# running and while it is stopped for the whole session, with an output owed by an earlier run:
# the output stays owed, and the next start gives it back (cli-renderer-hosts.sh).
set -u
source "$(dirname "$0")/../support/cli-renderer-hosts.sh"
cli_hosts_setup "Owed Sound Renderer" gmediarender Xvfb curl pactl python3 pipewire wireplumber pipewire-pulse dbus-daemon
mirror_owed_silent pipewire
echo "PASS: pipewire not running, and stopped throughout: orvantide-cli mirror leaves the owed output owed, and the next start gives it back"
