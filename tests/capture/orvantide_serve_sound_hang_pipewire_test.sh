#!/bin/bash
# PipeWire hangs as the program quits: it ends at once, and the next session gives the user's
# output back (serve-sound.sh).
source "$(dirname "$0")/serve-sound.sh"
hang_case pipewire
