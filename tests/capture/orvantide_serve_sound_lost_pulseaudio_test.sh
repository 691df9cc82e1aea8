#!/bin/bash
# PulseAudio goes away mid-session for good: the stream's sound goes on as silence to the end
# (serve-sound.sh).
source "$(dirname "$0")/serve-sound.sh"
lost_case pulseaudio
