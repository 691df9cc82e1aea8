#!/bin/bash
# pipewire: an output left owed by a killed run, the default moved to another output meanwhile:
# orvantide-cli mirror gives it back at its start (serve-owed.sh).
source "$(dirname "$0")/serve-owed.sh"
owed_case pipewire cli
