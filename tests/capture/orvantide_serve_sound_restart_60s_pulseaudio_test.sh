#!/bin/bash
# PulseAudio goes away mid-session for 60 s and comes back: the sound played after its return is
# in the stream (serve-sound.sh).
source "$(dirname "$0")/serve-sound.sh"
restart_case pulseaudio 60
