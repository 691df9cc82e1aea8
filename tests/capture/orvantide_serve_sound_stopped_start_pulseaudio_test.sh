#!/bin/bash
# pulseaudio stopped for 4 s as orvantide-serve --sound starts, the virtual device there from an
# earlier session: one device, the sound in the stream once the server answers, the user's
# output back at the end (serve-sound.sh).
source "$(dirname "$0")/serve-sound.sh"
stopped_start_case pulseaudio
