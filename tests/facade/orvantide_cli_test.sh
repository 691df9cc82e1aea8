#!/bin/bash
# tools/orvantide-cli end to end: in two private test hosts joined by a veth pair,
# `orvantide-cli list` in host 1 finds gmediarender of host 2 (name, kind, address on one
# line); an unknown device, an unreadable file and a bad command give their exit codes.
# Skips when the tool, gmediarender or the test hosts are not available.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
build="${ORVANTIDE_BINARY_DIR:-$here/../../build}"
bin="$build/tools/orvantide-cli"
hosts="$here/../support/netns-hosts"
source "$here/../support/time-scale.sh"
if [ ! -x "$bin" ] || ! command -v gmediarender >/dev/null; then
    echo "SKIP: orvantide-cli or gmediarender not available"
    exit 77
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; cat "$out"/*.log 2>/dev/null | tail -n 40; exit 1; }

# Checks that need no network: they end before the SDK starts.
ORVANTIDE_HOME="$out/home0" "$bin" dance >/dev/null 2>&1
[ $? -eq 2 ] || fail "an unknown command does not exit with 2"
ORVANTIDE_HOME="$out/home0" "$bin" play --device X "$out/missing.mp4" 2>"$out/missing.err"
[ $? -eq 4 ] || fail "an unreadable file does not exit with 4"
grep -q 'cannot read' "$out/missing.err" || fail "no clear error for an unreadable file"

uuid=$(cat /proc/sys/kernel/random/uuid)
export BIN="$bin" OUT="$out" UUID="$uuid"
# Host 1: waits until its IPv6 link-local address is usable (the UPnP library binds every
# address of the interface), then lists and asks for an unknown device.
controller='
for _ in $(seq 100); do [ -z "$(ip -6 addr show tentative)" ] && break; sleep 0.1; done
export ORVANTIDE_HOME="$OUT/home1" ORNXShowAllDevices=1
"$BIN" list --interface "$NETNS_IFACE" --timeout "$(scaled 8)" >"$OUT/list" 2>"$OUT/list.log"
echo $? >"$OUT/list.rc"
"$BIN" stop --device "No Such Renderer %2" --interface "$NETNS_IFACE" --timeout 3 2>"$OUT/unknown.log"
echo $? >"$OUT/unknown.rc"
'
renderer='exec gmediarender -I "$NETNS_IFACE" -u "$UUID" -f "CLI Test Renderer" \
    --gstout-videopipe "fakesink sync=true" --gstout-audiopipe "fakesink sync=true" >/dev/null 2>&1'
"$hosts" run -m 1 -t 120 -- "$controller" "$renderer"
rc=$?
[ "$rc" -eq 0 ] || { grep -q 'Operation not permitted\|must be root' "$out"/*.log 2>/dev/null && { echo "SKIP: no test hosts"; exit 77; }; }
[ -f "$out/list.rc" ] || { echo "SKIP: the test hosts did not run (status $rc)"; exit 77; }

[ "$(cat "$out/list.rc")" = 0 ] || fail "list exited with $(cat "$out/list.rc")"
printf 'CLI Test Renderer\tdlna\t10.77.0.2\n' | grep -qxF -f - "$out/list" || fail "list did not show the renderer: $(cat "$out/list")"
[ "$(cat "$out/unknown.rc")" = 3 ] || fail "an unknown device exited with $(cat "$out/unknown.rc")"
# The name is printed as given, even where it looks like a marker of the message.
grep -qF 'no device "No Such Renderer %2" found within 3 s' "$out/unknown.log" ||
    fail "no clear error for an unknown device: $(cat "$out/unknown.log")"
echo "PASS: list finds gmediarender; exit codes 2, 3 and 4"
