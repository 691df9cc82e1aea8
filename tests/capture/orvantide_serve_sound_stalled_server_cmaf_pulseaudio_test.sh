#!/bin/bash
# PulseAudio stands still for 4 s in the middle of a session, a tone playing: the sound track of
# the framed CMAF stream runs on with silence, without a hole (serve-sound.sh).
source "$(dirname "$0")/serve-sound.sh"
stalled_server_case pulseaudio ${ORVANTIDE_TEST_STALL_SECONDS:-4} cmaf
