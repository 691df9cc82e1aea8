#!/bin/bash
# A name server that takes queries and never answers (resolv.conf bound over /etc/resolv.conf in
# a private mount and network namespace, 30 s per lookup), as on a network whose router's name
# server is down: the reachability answers and a mirroring start on a DLNA television go on
# without waiting for it, and the live screen's pseudo host ("mirror://ourscreen") and no other
# name reach it. An IP address is never looked up either: the wired connection described at
# start, a description fetched from a device by address and the media proxy's request to a
# server by address ask it nothing (the servers stand on 127.0.0.2 and 10.81.0.1, addresses
# whose names the resolver would ask for, as for a LAN address).
set -u
here="$(cd "$(dirname "$0")" && pwd)"
build="${ORVANTIDE_BINARY_DIR:-$here/../../build}"
source "$here/../support/time-scale.sh"
for tool in unshare mount ip timeout /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool not available"; exit 77; }
done
for bin in test_common test_dlna test_server; do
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
    for _ in $(seq "$(scaled 600)"); do [ -e "$out/ready" ] && break; sleep 0.1; done
    [ -e "$out/ready" ] || { echo "FAIL: the silent name server did not start"; exit 1; }
    # The server is there and silent: a probe reaches it (and gives up after 1 s).
    /usr/bin/python3 -c "import socket; socket.setdefaulttimeout(1)
try: socket.getaddrinfo(\"probe.invalid\", 80)
except Exception: pass" &
    probe=$!
    for _ in $(seq 50); do grep -q "^probe.invalid$" "$out/queries" 2>/dev/null && break; sleep 0.1; done
    kill $probe 2>/dev/null
    grep -q "^probe.invalid$" "$out/queries" || { echo "FAIL: lookups do not reach the silent name server"; exit 1; }
    # A reverse lookup of the addresses used below reaches it too (what every step must avoid).
    for probe in "127.0.0.2 2.0.0.127.in-addr.arpa" "10.81.0.1 1.0.81.10.in-addr.arpa"; do
        set -- $probe
        /usr/bin/python3 -c "import socket
try: socket.gethostbyaddr(\"$1\")
except Exception: pass" &
        pid=$!
        for _ in $(seq 50); do grep -qx "$2" "$out/queries" 2>/dev/null && break; sleep 0.1; done
        kill $pid 2>/dev/null
        grep -qx "$2" "$out/queries" || { echo "FAIL: a lookup of $1 does not reach the silent name server"; exit 1; }
    done
    sleep 0.5  # queries of the probes still on their way
    : >"$out/queries"

    failed=0
    # step NAME COMMAND...: runs one step (2 minutes at most) and names every query it made.
    step() {
        local name=$1; shift
        local before; before=$(wc -l <"$out/queries")
        timeout 120 "$@" >"$out/$name.log" 2>&1
        local status=$?
        local asked; asked=$(tail -n +"$((before + 1))" "$out/queries" | grep -vx "probe.invalid" | sort -u)
        if [ $status -ne 0 ]; then
            echo "FAIL: $name ended with status $status"; tail -n 30 "$out/$name.log"; failed=1
        fi
        if [ -n "$asked" ]; then
            echo "FAIL: $name asked the name server for:"; echo "$asked"; failed=1
        fi
        echo "$name: done"
    }

    start=$(date +%s)
    step reachability "$build/tests/test_common" --gtest_filter="ORNXReachability.*"
    step mirror-start "$build/tests/test_dlna" \
        --gtest_filter="PlaybackTask.MirrorURLForDLNATelevisionsAndNoneWithoutAServer"
    took=$(( $(date +%s) - start ))
    echo "reachability and mirroring start took ${took} s"
    # Two mirroring starts and the tables: far less than one 30 s wait for the name server.
    [ "$took" -lt 30 ] || { echo "FAIL: the tests waited for the name server (${took} s)"; failed=1; }

    # A description is fetched from a device by its address.
    step description-fetch "$build/tests/test_common" \
        --gtest_filter="ORNXFetcherTest.ADevicesURLThatNamesAnAddressIsFetchedThere"
    # The media proxy relays a file from a server named by its address.
    step proxy-upstream "$build/tests/test_server" --gtest_filter="MediaProxy.RelaysFromAServerNamedByItsAddress"

    # A wired interface with an address that no hosts file knows: the start of the networking
    # (on the main thread, as the application starts it) describes it by its address.
    ip link add eth0 type veth peer name eth0peer &&
        ip addr add 10.81.0.1/24 dev eth0 && ip link set eth0 up && ip link set eth0peer up ||
        { echo "FAIL: cannot make the wired interface"; exit 1; }
    step address-monitor "$build/tests/test_common" \
        --gtest_filter="ORNXNetworkingTest.TheNetworkThreadRunsItsOwnEventLoop"
    grep -q "Found Wired ethernet network interface \"eth0\" with ipAddress \"10.81.0.1\" network hostname \"10.81.0.1\"" \
        "$out/address-monitor.log" ||
        { echo "FAIL: the start did not describe the wired connection by its address"; grep -i "wired\|ethernet" "$out/address-monitor.log"; failed=1; }
    exit $failed
'
status=$?
[ $status -eq 0 ] || exit $status
echo "PASS"
