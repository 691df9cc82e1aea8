#!/bin/bash
# pipewire stopped as orvantide-serve --sound starts, SIGTERM during the start (once while the server
# is still stopped, once just after it goes on): the program ends in order and the user's output
# is where it was (serve-sound.sh).
source "$(dirname "$0")/serve-sound.sh"
interrupted_start_case pipewire
