#!/bin/bash
# Thirty seconds of a live mirror of a real display on a real renderer, through the whole
# road: in two private test hosts joined by a veth pair, `orvantide-cli mirror` in host 1
# mirrors a private Xvfb display (no sound) to gmediarender in host 2. While it runs, the
# renderer is asked every 3 s (plain SOAP, outside our stack) for its transport state and
# position: it must stay PLAYING with its position moving on, and it must have fetched our
# live transport stream "/mirror/<40 hex>". `orvantide-cli stop` then ends the session.
# Skips when the tool, gmediarender, Xvfb, curl or the test hosts are not available.
set -u
source "$(dirname "$0")/../../support/cli-renderer-hosts.sh"
cli_hosts_setup "Mirror Soak Renderer" gmediarender Xvfb curl
mirror_soak no-sound
echo "PASS: 30 s of a mirrored Xvfb display stay PLAYING on gmediarender"
