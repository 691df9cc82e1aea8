#!/bin/bash
# A session starts while PipeWire plays into its placeholder only and nothing is owed; the
# user's speakers come 3 s later: the session's end leaves the output on them, not on our
# device, and owes nothing (serve-sound.sh).
source "$(dirname "$0")/serve-sound.sh"
start_bare_case pipewire
