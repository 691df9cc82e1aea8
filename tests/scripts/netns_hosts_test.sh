#!/usr/bin/env bash
# The test-host helper: hosts reach each other by multicast over their veth links (and over
# the bridge with more than two), commands see their own host, failures and time-outs are
# reported, and nothing is left behind afterwards, also when the helper is killed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
helper="$here/tests/support/netns-hosts"
py=/usr/bin/python3
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Stay off the machine's own network even when started outside the test runner's namespace.
if [ "${NETNS_HOSTS_TEST_INNER:-}" != 1 ]; then
  exec unshare -n env NETNS_HOSTS_TEST_INNER=1 bash "${BASH_SOURCE[0]}"
fi

failures=0
check() {  # check <description> <command...>
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
# Polls until the command succeeds, for at most <seconds>: cleanup runs in other processes,
# so its end is waited for, never guessed with a fixed pause.
wait_until() {  # wait_until <seconds> <command...>
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}
# Generous: the helper's cleanup takes about a second even on a loaded machine.
readonly kCleanupSecs=20
leftovers() {  # leftovers <prefix-file>: true when nothing of that run remains
  local names
  names="$(sed -n 's/^netns-hosts: hosts //p' "$1" | tr ' ' '\n' | sed 's/-h[0-9]*$//' | sort -u)"
  [ -n "$names" ] || { echo "no host names reported"; return 1; }
  local prefix
  for prefix in $names; do
    if ip netns list | grep -q "^$prefix-" || ls /run/netns 2>/dev/null | grep -q "^$prefix-"; then
      echo "left behind: $(ip netns list | grep "^$prefix-")"
      return 1
    fi
  done
}

# A receiver joins the group on its own interface and exits 0 once it got the sender's text
# naming the sender's address; the sender repeats until every receiver answered (or 10 s pass).
receiver='import socket, struct, sys, os
group, port = "239.77.0.7", 47707
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("", port))
s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
             socket.inet_aton(group) + socket.inet_aton(os.environ["NETNS_ADDR"]))
s.settimeout(10)
data, peer = s.recvfrom(1500)
ok = data == b"hello from 10.77.0.1" and peer[0] == "10.77.0.1"
open(os.path.join(sys.argv[1], "got-" + os.environ["NETNS_HOST"]), "w").write(data.decode())
sys.exit(0 if ok else 1)'
sender='import socket, sys, time, os, glob
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(os.environ["NETNS_ADDR"]))
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
want = int(sys.argv[2])
for _ in range(100):
    s.sendto(b"hello from " + os.environ["NETNS_ADDR"].encode(), ("239.77.0.7", 47707))
    if len(glob.glob(os.path.join(sys.argv[1], "got-*"))) >= want:
        sys.exit(0)
    time.sleep(0.1)
sys.exit(1)'

# Two hosts over one veth pair.
mkdir -p "$work/two"
check "two hosts exchange multicast" \
  "$helper" run -t 60 -- "$py -c '$sender' $work/two 1" "$py -c '$receiver' $work/two" 2>"$work/two.log"
check "two hosts: nothing left behind" leftovers "$work/two.log"

# Three hosts on the hub bridge: both others receive host 1's datagram.
mkdir -p "$work/three"
check "three hosts exchange multicast over the bridge" \
  "$helper" run -t 60 -- "$py -c '$sender' $work/three 2" "$py -c '$receiver' $work/three" \
  "$py -c '$receiver' $work/three" 2>"$work/three.log"
check "three hosts: nothing left behind" leftovers "$work/three.log"

# Each command sees its own host; unicast reaches the other host (a refused connection
# proves the peer answered).
reach='import socket, sys
try:
    socket.create_connection(("10.77.0.1", 9), 2)
except ConnectionRefusedError:
    sys.exit(0)
sys.exit(1)'
check "commands see their own host and reach the other" \
  "$helper" run -- '[ "$NETNS_HOST" = 1 ] && [ "$NETNS_ADDR" = 10.77.0.1 ] && ip -br addr show vh1 | grep -q 10.77.0.1' \
  '[ "$NETNS_IFACE" = vh2 ] && [ "$NETNS_ADDRS" = "10.77.0.1 10.77.0.2" ] && '"$py -c '$reach'" \
  2>/dev/null

# A failing command is the result; the main command ends the run and stops the others.
set +e
"$helper" run -- 'exit 0' 'exit 3' 2>"$work/fail.log"; status=$?
"$helper" run -m 1 -- 'sleep 0.2; exit 5' 'sleep 100' 2>"$work/main.log"; main_status=$?
"$helper" run -t 1 -- 'sleep 100' 'sleep 100' 2>"$work/timeout.log"; timeout_status=$?
set -e
check "a failing command's status is the result" [ "$status" = 3 ]
check "the main command's status is the result" [ "$main_status" = 5 ]
check "a time-out gives 124" [ "$timeout_status" = 124 ]
for log in fail main timeout; do check "$log: nothing left behind" leftovers "$work/$log.log"; done

no_namespaces() { ! ip netns list | grep -q "^$1-"; }
no_run_entries() { ! ls /run/netns 2>/dev/null | grep -q "^$1-"; }
# Gone, or ended and not yet reaped by this shell.
ended() { ! kill -0 "$1" 2>/dev/null || [ "$(ps -o stat= -p "$1" 2>/dev/null | cut -c1)" = Z ]; }

# Killed while holding its hosts (as when a test is stopped): still nothing left behind.
# `exec` makes the coprocess the helper itself, so the signal reaches the helper and not a
# wrapper shell. Bash unsets holder_PID once it reaps the coprocess: keep the id.
coproc holder { exec "$helper" hold -n 3; }
holder_pid=$holder_PID
read -r -u "${holder[0]}" _ first _
hold_prefix="${first%-h1}"
while read -r -u "${holder[0]}" line && [ "$line" != ready ]; do :; done
sleep 0.5  # a span in which nothing may happen
check "held hosts stay while the holder's input is open" bash -c "ip netns list | grep -q '^$hold_prefix-h3'"
# A daemon left running inside a host must not keep anything alive.
ip netns exec "$hold_prefix-h2" sleep 300 &
daemon=$!
disown "$daemon"
kill -TERM "$holder_pid"
check "killed holder: the helper ended" wait_until "$kCleanupSecs" ended "$holder_pid"
check "killed holder: namespaces removed" wait_until "$kCleanupSecs" no_namespaces "$hold_prefix"
check "killed holder: no /run/netns entries" wait_until "$kCleanupSecs" no_run_entries "$hold_prefix"
check "killed holder: processes in the hosts ended" wait_until "$kCleanupSecs" ended "$daemon"

# Closing the holder's input releases the hosts as well.
coproc holder2 { exec "$helper" hold; }
holder2_pid=$holder2_PID
read -r -u "${holder2[0]}" _ first2 _
prefix2="${first2%-h1}"
while read -r -u "${holder2[0]}" line && [ "$line" != ready ]; do :; done
check "held hosts exist" bash -c "ip netns list | grep -q '^$prefix2-h2'"
eval "exec ${holder2[1]}>&-"
check "closed input: the helper ended" wait_until "$kCleanupSecs" ended "$holder2_pid"
check "closed input: namespaces removed" wait_until "$kCleanupSecs" no_namespaces "$prefix2"

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
