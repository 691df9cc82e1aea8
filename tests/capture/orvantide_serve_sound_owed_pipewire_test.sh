#!/bin/bash
# pipewire: an output left owed by a killed run, the default moved to another output meanwhile:
# orvantide-serve's next sound session gives it back at its start and leaves it at its end (serve-owed.sh).
source "$(dirname "$0")/serve-owed.sh"
owed_case pipewire serve
