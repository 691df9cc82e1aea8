#!/bin/bash
# A name server that takes queries and never answers (resolv.conf bound over /etc/resolv.conf in
# a private mount and network namespace, 30 s per lookup): the reachability answers and a
# mirroring start on a DLNA television go on without waiting for it, and the live screen's
# pseudo host ("mirror://ourscreen") and no other name reach it.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
build="${ORVANTIDE_BINARY_DIR:-$here/../../build}"
for tool in unshare mount ip /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool not available"; exit 77; }
done
for bin in test_common test_dlna; do
    [ -x "$build/tests/$bin" ] || { echo "SKIP: $bin not built"; exit 77; }
done
out=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$out"' EXIT
printf 'nameserver 127.0.0.1\noptions timeout:30 attempts:1\n' >"$out/resolv.conf"
cat >"$out/silent-dns.py" <<'PY'
import socket, sys
log, ready = sys.argv[1], sys.argv[2]
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 53))
open(ready, "w").close()
while True:
    data, _ = s.recvfrom(4096)
    labels, i = [], 12
    while i < len(data) and data[i]:
        labels.append(data[i + 1:i + 1 + data[i]].decode("ascii", "replace"))
        i += 1 + data[i]
    with open(log, "a") as f:
        f.write(".".join(labels).lower() + "\n")
PY
export out build
unshare -n -m -- bash -c '
    set -u
    ip link set lo up
    mount --bind "$out/resolv.conf" /etc/resolv.conf || { echo "SKIP: cannot bind resolv.conf"; exit 77; }
    /usr/bin/python3 "$out/silent-dns.py" "$out/queries" "$out/ready" &
    dns=$!
    trap "kill $dns 2>/dev/null" EXIT
    for _ in $(seq 50); do [ -e "$out/ready" ] && break; sleep 0.1; done
    [ -e "$out/ready" ] || { echo "FAIL: the silent name server did not start"; exit 1; }
    # The server is there and silent: a probe reaches it (and gives up after 1 s).
    /usr/bin/python3 -c "import socket; socket.setdefaulttimeout(1)
try: socket.getaddrinfo(\"probe.invalid\", 80)
except Exception: pass" &
    probe=$!
    for _ in $(seq 50); do grep -q "^probe.invalid$" "$out/queries" 2>/dev/null && break; sleep 0.1; done
    kill $probe 2>/dev/null
    grep -q "^probe.invalid$" "$out/queries" || { echo "FAIL: lookups do not reach the silent name server"; exit 1; }
    start=$(date +%s)
    "$build/tests/test_common" --gtest_filter="ORNXReachability.*" || exit 1
    "$build/tests/test_dlna" --gtest_filter="PlaybackTask.MirrorURLForDLNATelevisionsAndNoneWithoutAServer" || exit 1
    took=$(( $(date +%s) - start ))
    echo "tests took ${took} s"
    # Two mirroring starts and the tables: far less than one 30 s wait for the name server.
    [ "$took" -lt 30 ] || { echo "FAIL: the tests waited for the name server (${took} s)"; exit 1; }
'
status=$?
[ $status -eq 0 ] || exit $status
asked=$(grep -v "^probe.invalid$" "$out/queries" | sort -u)
if [ -n "$asked" ]; then
    echo "FAIL: names were looked up:"; echo "$asked"
    exit 1
fi
echo "PASS"
