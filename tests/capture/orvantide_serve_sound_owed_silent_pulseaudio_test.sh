#!/bin/bash
# pulseaudio: an output owed by an earlier run outlives an orvantide-serve --sound session with no
# server running and one with the server stopped throughout; the next run gives it back
# (serve-owed.sh).
source "$(dirname "$0")/serve-owed.sh"
silent_session_case pulseaudio
