#!/bin/bash
# tools/orvantide-cli list against names that would forge its columns: in three private test
# hosts joined by a bridge, `orvantide-cli list` in host 1 finds two real renderers
# (gmediarender), one named with tabs like a line of the list of its own, one with a line
# break. Every line of standard output has exactly three tab-separated fields, the kind and
# the address are each renderer's own, and the name field holds the name with its tabs
# written as \t and its line break as \n.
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
fail() { echo "FAIL: $*"; echo "--- list"; cat -A "$out/list" 2>/dev/null; tail -n 40 "$out/list.log" 2>/dev/null; exit 1; }

export BIN="$bin" OUT="$out"
export TAB_NAME=$'TVtab\troku\t10.0.0.66 FAKE' BREAK_NAME=$'Den\nTV'
controller='
for _ in $(seq 100); do [ -z "$(ip -6 addr show tentative)" ] && break; sleep 0.1; done
export ORVANTIDE_HOME="$OUT/home1" ORNXShowAllDevices=1
"$BIN" list --interface "$NETNS_IFACE" --timeout "$(scaled 8)" >"$OUT/list" 2>"$OUT/list.log"
echo $? >"$OUT/list.rc"
'
# Each renderer with its own UUID; its name is given whole, as one argument.
renderer='exec gmediarender -I "$NETNS_IFACE" -u "$(cat /proc/sys/kernel/random/uuid)" -f "$RENDERER_NAME" \
    --gstout-videopipe "fakesink sync=true" --gstout-audiopipe "fakesink sync=true" >/dev/null 2>&1'
"$hosts" run -m 1 -t 120 -- "$controller" "RENDERER_NAME=\"\$TAB_NAME\"; $renderer" \
    "RENDERER_NAME=\"\$BREAK_NAME\"; $renderer"
rc=$?
[ -f "$out/list.rc" ] || { echo "SKIP: the test hosts did not run (status $rc)"; exit 77; }
[ "$(cat "$out/list.rc")" = 0 ] || fail "list exited with $(cat "$out/list.rc")"

[ "$(wc -l <"$out/list")" = 2 ] || fail "not one line for each of the two renderers"
awk -F'\t' 'NF != 3 { bad = 1 } END { exit bad }' "$out/list" || fail "a line without exactly three fields"
printf '%s\tdlna\t10.77.0.2\n' 'TVtab\troku\t10.0.0.66 FAKE' | grep -qxF -f - "$out/list" ||
    fail "the renderer named with tabs is not listed as its own name, kind and address"
printf '%s\tdlna\t10.77.0.3\n' 'Den\nTV' | grep -qxF -f - "$out/list" ||
    fail "the renderer named with a line break is not listed on one line"
echo "PASS: names with tabs and line breaks keep to their field of one line"
