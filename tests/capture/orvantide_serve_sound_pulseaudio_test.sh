#!/bin/bash
# Sound already playing and sound that starts late, mirrored on PulseAudio (serve-sound.sh).
source "$(dirname "$0")/serve-sound.sh"
sound_cases pulseaudio
