#!/bin/bash
# PipeWire stands still for 4 s in the middle of a session, a tone playing: the sound track of
# the transport stream runs on with silence, without a hole (serve-sound.sh).
source "$(dirname "$0")/serve-sound.sh"
stalled_server_case pipewire ${ORVANTIDE_TEST_STALL_SECONDS:-4}
