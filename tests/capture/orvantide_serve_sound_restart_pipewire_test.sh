#!/bin/bash
# PipeWire (pipewire, wireplumber, pipewire-pulse) goes away mid-session and comes back: the
# stream's sound plays on (serve-sound.sh).
source "$(dirname "$0")/serve-sound.sh"
restart_case pipewire
