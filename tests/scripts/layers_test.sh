#!/usr/bin/env bash
# The layer check: this tree's src/ includes one way only, and the check refuses what it is
# there to refuse (an include of a higher layer, of a sibling on the same level, a file
# outside every layer) while it lets the allowed includes through.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
check="$here/scripts/check-layers"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# 1. The real tree is clean: no output, exit 0.
if ! out="$(python3 "$check" --root "$here" 2>&1)" || [ -n "$out" ]; then
    fail "the source tree has upward includes:"
    echo "$out"
fi

# 2. A small tree with one include of each kind.
put() {  # put <path under src/> <line>...
    mkdir -p "$work/src/$(dirname "$1")"
    local file="$work/src/$1"; shift
    printf '%s\n' "$@" >"$file"
}
put platform/Clock.h '#pragma once'
put ORNXCommon/ORNXLog.h '#pragma once' '#include "platform/Clock.h"' '#include <QString>'
put ORNXCommon/ORNXCommon.cpp '#include "ORNXLog.h"' '// #include "facade/Orvantide.h" in a comment' \
    '#include "facade/Orvantide.h"'
put ORNXModel/renderers/ORNXRendererDevice.cpp '#include "ORNXCommon/ORNXLog.h"' \
    '#include "dlna/ORNXMediaRenderer.h"'
put capture/MirroringEngine.cpp '#include "ORNXModel/renderers/ORNXRendererDevice.h"' \
    '#include "server/http/ORNXHTTPServer.h"'
put server/hls/ORNXHLSHandler.cpp '#include "server/http/ORNXHTTPServer.h"' \
    '#include "server/proxy/ORNXProxyService.h"'
put dlna/ORNXMediaRenderer.cpp '#include "server/http/ORNXHTTPServer.h"' '#include "capture/X.h"' \
    '#include "cast/CastDevice.h"'
put cast/CastDevice.cpp '#include "dlna/ORNXMediaRenderer.h"' '#include "app/core/DMRManager.h"' \
    '#include "tvclients/roku/RokuDevice.h"'
put tvclients/lg/LGTVWSDevice.cpp '#include "../receiverapp/WSServer.h"' '#include "tvclients/relay/RUDDevice.h"'
put facade/Orvantide.cpp '#include "dlna/ORNXMediaRenderer.h"' '#include "capture/X.h"'
put app/core/DMRManager.cpp '#include "facade/Orvantide.h"'
put mystery/Thing.cpp '#include "platform/Clock.h"'

set +e
out="$(python3 "$check" --root "$work" 2>&1)"
rc=$?
set -e
expected="src/ORNXCommon/ORNXCommon.cpp:3: ORNXCommon includes facade/Orvantide.h: a higher layer (facade)
src/ORNXModel/renderers/ORNXRendererDevice.cpp:2: ORNXModel includes dlna/ORNXMediaRenderer.h: a higher layer (dlna)
src/capture/MirroringEngine.cpp:2: capture includes server/http/ORNXHTTPServer.h: a sibling on the same level (server)
src/dlna/ORNXMediaRenderer.cpp:3: dlna includes cast/CastDevice.h: a higher layer (cast)
src/cast/CastDevice.cpp:2: cast includes app/core/DMRManager.h: a higher layer (app)
src/cast/CastDevice.cpp:3: cast includes tvclients/roku/RokuDevice.h: a sibling on the same level (tvclients)
src/mystery/Thing.cpp: outside every layer; give its folder a place in scripts/check-layers"
[ "$rc" = 1 ] || fail "exit status $rc for a tree with violations (want 1)"
if [ "$(sort <<<"$out")" != "$(sort <<<"$expected")" ]; then
    fail "refused includes differ"
    diff <(sort <<<"$expected") <(sort <<<"$out") || true
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "ok: layer check"
