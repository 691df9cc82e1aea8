#!/bin/bash
# A hostile host floods the discovery group while `orvantide-cli list` looks for devices: in
# three private test hosts on one link, host 3 sends 1,000 datagrams a second, each announcing
# a new device (a location on host 2, an unusable location, a location at host 3 that answers
# 404, a description there whose service description answers 404, and search answers that are
# dropped); host 2 runs gmediarender. The renderer is listed as without the flood, host 3's
# descriptions are fetched only a few times, and the log and standard error gain a few lines
# a second about host 3, among them one that counts what was dropped and left out.
#
# FLOOD_RATE and LIST_SECONDS change the flood's rate and how long `list` looks; the figures
# (processor time of `list`, fetches, bytes gained) are printed at the end. KEEP=1 keeps the
# files of the run and prints where they are.
# Skips when the tool, gmediarender or the test hosts are not available.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
build="${ORVANTIDE_BINARY_DIR:-$here/../../build}"
bin="$build/tools/orvantide-cli"
hosts="$here/../support/netns-hosts"
source "$here/../support/time-scale.sh"
if [ ! -x "$bin" ] || ! command -v gmediarender >/dev/null || [ ! -x /usr/bin/time ]; then
    echo "SKIP: orvantide-cli, gmediarender or /usr/bin/time not available"
    exit 77
fi
out=$(mktemp -d)
[ -z "${KEEP:-}" ] || echo "files of the run: $out"
trap '[ -n "${KEEP:-}" ] || rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; tail -n 30 "$out"/list.log "$out"/storm.log 2>/dev/null; exit 1; }

rate=${FLOOD_RATE:-1000}
seconds=${LIST_SECONDS:-$(scaled 10)}
export BIN="$bin" OUT="$out" UUID="$(cat /proc/sys/kernel/random/uuid)" SECONDS_="$seconds" RATE="$rate"
export PEER="$here/ssdp_peer.py"
# Host 1 waits for its addresses and for the flood to begin, then lists under it.
controller='
for _ in $(seq 100); do [ -z "$(ip -6 addr show tentative)" ] && break; sleep 0.1; done
for _ in $(seq 100); do grep -q ready "$OUT/storm.log" 2>/dev/null && break; sleep 0.1; done
export ORVANTIDE_HOME="$OUT/home1" ORNXShowAllDevices=1
/usr/bin/time -f "%U %S" -o "$OUT/list.time" \
    "$BIN" list --interface "$NETNS_IFACE" --timeout "$SECONDS_" >"$OUT/list" 2>"$OUT/list.log"
echo $? >"$OUT/list.rc"
'
renderer='exec gmediarender -I "$NETNS_IFACE" -u "$UUID" -f "Renderer Beside A Flood" \
    --gstout-videopipe "fakesink sync=true" --gstout-audiopipe "fakesink sync=true" >/dev/null 2>&1'
storm='exec /usr/bin/python3 "$PEER" storm "$NETNS_ADDR" 8099 "$RATE" 600 10.77.0.2 >"$OUT/storm.log" 2>&1'
"$hosts" run -m 1 -t 180 -- "$controller" "$renderer" "$storm"
rc=$?
[ "$rc" -eq 0 ] || { grep -q 'Operation not permitted\|must be root' "$out"/*.log 2>/dev/null && { echo "SKIP: no test hosts"; exit 77; }; }
[ -f "$out/list.rc" ] || { echo "SKIP: the test hosts did not run (status $rc)"; exit 77; }

[ "$(cat "$out/list.rc")" = 0 ] || fail "list exited with $(cat "$out/list.rc")"
printf 'Renderer Beside A Flood\tdlna\t10.77.0.2\n' | grep -qxF -f - "$out/list" ||
    fail "list did not show the renderer beside the flood: $(cat "$out/list")"

fetches=$(grep -c '^GET ' "$out/storm.log")
log="$out/home1/.local/share/Orvantide/orvantide.log"
[ -f "$log" ] || fail "no log file"
about_flood='storm-|10\.77\.0\.3'
err_lines=$(grep -Ec "$about_flood" "$out/list.log")
log_lines=$(grep -Ec "$about_flood" "$log")
read -r user sys <"$out/list.time"
echo "flood of $rate datagrams a second for $seconds s: list used ${user} s user + ${sys} s system;" \
    "$fetches fetches at the flooding host; standard error $(stat -c %s "$out/list.log") bytes" \
    "($err_lines lines about the flood), log $(stat -c %s "$log") bytes ($log_lines lines about the flood)"

# Without the guard every announcement of the forms that fetch was fetched: thousands.
[ "$fetches" -le 100 ] || fail "$fetches fetches at the flooding host"
# A few lines a second about the flooding host: what it does is counted, not written line by line.
for file in "$out/list.log" "$log"; do
    lines=$(grep -Ec "$about_flood" "$file")
    [ "$lines" -le $((5 * seconds + 20)) ] || fail "$lines lines about the flood in $file"
    grep -Eq 'announcements from 10\.77\.0\.3 in the last [0-9.]+ s: [0-9]+ announcements of new devices dropped' \
        "$file" || fail "no line in $file counts what was dropped"
done
grep -Eq 'announcements from 10\.77\.0\.3 in the last [0-9.]+ s: .*lines left out: [0-9]+ ' "$out/list.log" ||
    fail "no line counts the lines left out"
echo "PASS: the renderer is listed beside a discovery flood; $fetches fetches, $err_lines lines about it"
