#!/bin/bash
# orvantide-serve --sound on PulseAudio, ended by SIGTERM or SIGINT after its sound carried silence:
# the stop's work on the sound runs as the session is released (serve-sound.sh).
source "$(dirname "$0")/serve-sound.sh"
signal_stop_case pulseaudio
