#!/bin/bash
# Sound already playing and sound that starts late, mirrored on PipeWire (pipewire-pulse with wireplumber) (serve-sound.sh).
source "$(dirname "$0")/serve-sound.sh"
sound_cases pipewire
