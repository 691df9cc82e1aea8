#!/bin/bash
# PipeWire (pipewire, wireplumber, pipewire-pulse) goes away mid-session and comes back with
# only its placeholder output; other speakers come 3 s after it answers, the user's never: the
# session's end leaves the output to the server's choice, never on our device, and the user's
# speakers stay owed (serve-sound.sh).
source "$(dirname "$0")/serve-sound.sh"
speakers_case pipewire other_speakers
