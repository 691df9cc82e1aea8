#!/bin/bash
# PipeWire stands still three times in the middle of a session (3 s, 0.4 s, 3 s), a tone playing:
# each time the sound of the transport stream is silence of the stall's length, and the tone is
# back at once and in time with the picture (serve-sound.sh).
source "$(dirname "$0")/serve-sound.sh"
stalled_server_case pipewire ts ${ORVANTIDE_TEST_STALL_SECONDS:-3 0.4 3}
