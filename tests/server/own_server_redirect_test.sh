#!/bin/bash
# A server on the LAN cannot send the app to its own HTTP server. Two private hosts
# (netns-hosts): host 2 (10.77.0.2) runs a plain HTTP server that answers 302 and 307 with any
# Location it is asked for and serves playlists listing any URIs; host 1 (10.77.0.1) runs our
# server, the media proxy and the HLS wrapper (test_server's OwnServerFromTheLan tests), with a
# private hosts file that gives names to this machine's addresses, and its interface renamed
# eth0 (the app takes its LAN address from a wired or wireless interface). Every address and
# name of host 1, at our server's port and at the proxy's, must stay out of reach of the peer's
# redirects and playlists (also where an app URL names our server's relay of such a playlist),
# while the app's own files and playlists are still relayed.
# Nothing leaves the machine; everything stops by itself.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
build="${ORVANTIDE_BINARY_DIR:-$here/../../build}"
support="$here/../support"
for tool in ip unshare mount curl /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool not available"; exit 77; }
done
[ -x "$build/tests/test_server" ] || { echo "SKIP: test_server not built"; exit 77; }
[ "$(id -u)" = 0 ] || { echo "SKIP: needs root for network namespaces"; exit 77; }
out=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$out"' EXIT

# Names of this machine's addresses, seen by host 1 only.
cat >"$out/hosts" <<'EOF'
127.0.0.1 localhost
::1 localhost ip6-localhost
10.77.0.1 ourbox.test
127.0.0.1 loopback.test
::1 loopback6.test
EOF

cat >"$out/lan-peer.py" <<'PY'
import sys, threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit, parse_qs

class Peer(BaseHTTPRequestHandler):
    def do_GET(self):
        url = urlsplit(self.path)
        to = parse_qs(url.query).get("to", [])
        parts = url.path.split("/")
        if url.path in ("/file.mp4", "/file.ts"):
            return self.answer(200, b"lan file")
        if len(parts) >= 3 and parts[1] == "redirect" and to:
            return self.answer(int(parts[2]), b"", [("Location", to[0])])
        if url.path == "/list.m3u8":
            body = "#EXTM3U\n" + "".join("#EXTINF:1,\n%s\n" % t for t in to) + "#EXT-X-ENDLIST\n"
            return self.answer(200, body.encode(), [("Content-Type", "application/vnd.apple.mpegurl")])
        self.answer(404, b"")

    def answer(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass

server = ThreadingHTTPServer(("0.0.0.0", 8000), Peer)
threading.Timer(float(sys.argv[1]), server.shutdown).start()  # stops by itself
server.serve_forever()
PY

export out build
peer='/usr/bin/python3 "$out/lan-peer.py" 200'
ours='unshare -m -- bash -c '\''
    mount --bind "$out/hosts" /etc/hosts || { echo "cannot bind the hosts file"; exit 1; }
    # A wired interface as the app knows one, so that our server names its LAN address.
    ip link set "$NETNS_IFACE" down && ip link set "$NETNS_IFACE" name eth0 && ip link set eth0 up ||
        { echo "cannot rename the interface"; exit 1; }
    for _ in $(seq 100); do
        /usr/bin/python3 -c "import socket; socket.create_connection((\"10.77.0.2\", 8000), 1)" 2>/dev/null && break
        sleep 0.1
    done
    ORVANTIDE_LAN_PEER=http://10.77.0.2:8000 ORVANTIDE_OWN_ADDRESS=10.77.0.1 \
    ORVANTIDE_OWN_NAMES="ourbox.test loopback.test loopback6.test" \
        exec "$build/tests/test_server" --gtest_filter="OwnServerFromTheLan.*"
'\'''
"$support/netns-hosts" run -m 1 -t 240 -- "$ours" "$peer" >"$out/run.log" 2>&1
status=$?
if [ $status -ne 0 ] || grep -q "SKIPPED" "$out/run.log" || ! grep -q "PASSED" "$out/run.log"; then
    cat "$out/run.log"
    echo "FAIL: the tests on the private hosts ended with status $status"
    exit 1
fi
grep -E "^\[ +(OK|PASSED) +\]" "$out/run.log"
echo "PASS"
