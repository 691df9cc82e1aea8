#!/bin/bash
# PulseAudio goes away mid-session and comes back with only its placeholder output; the
# user's speakers come 3 s after it answers: the session's end gives them back and nothing is
# left owed (serve-sound.sh).
source "$(dirname "$0")/serve-sound.sh"
speakers_case pulseaudio user_speakers
