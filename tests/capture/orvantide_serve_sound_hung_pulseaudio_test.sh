#!/bin/bash
# PulseAudio hangs mid-session and is then killed: the stream's sound has no hole
# (serve-sound.sh).
source "$(dirname "$0")/serve-sound.sh"
hung_case pulseaudio
