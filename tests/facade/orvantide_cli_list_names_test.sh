#!/bin/bash
# tools/orvantide-cli list against names that would forge its columns: in three private test
# hosts joined by a bridge, `orvantide-cli list` in host 1 finds two real renderers
# (gmediarender), one named with tabs like a line of the list of its own, one with a line
# break. Every line of standard output has exactly three tab-separated fields, the kind and
# the address are each renderer's own, and the name field holds the name with its tabs
# written as \t and its line break as \n.
# Skips when the tool, gmediarender or the test hosts are not available.
set -u
source "$(dirname "$0")/../support/cli-renderer-hosts.sh"
cli_hosts_setup "unused" gmediarender
list_fail() { echo "--- list"; cat -A "$OUT/list" 2>/dev/null; fail "$@"; }

export TAB_NAME=$'TVtab\troku\t10.0.0.66 FAKE' BREAK_NAME=$'Den\nTV'
controller='
host1_prepare
export ORNXShowAllDevices=1
"$BIN" list --interface "$NETNS_IFACE" --timeout "$(scaled 8)" >"$OUT/list" 2>"$OUT/list.log"
echo $? >"$OUT/list.rc"
'
# Each renderer with its own name, UUID and log.
renderer() {
    echo "NAME=\"\$$1\"; UUID=\$(cat /proc/sys/kernel/random/uuid); ${gmediarender_renderer/renderer.log/$2.log}"
}
cli_hosts_run 120 list.rc "$controller" "$(renderer TAB_NAME tab-renderer)" "$(renderer BREAK_NAME break-renderer)"
[ "$(cat "$OUT/list.rc")" = 0 ] || list_fail "list exited with $(cat "$OUT/list.rc")"

[ "$(wc -l <"$OUT/list")" = 2 ] || list_fail "not one line for each of the two renderers"
awk -F'\t' 'NF != 3 { bad = 1 } END { exit bad }' "$OUT/list" || list_fail "a line without exactly three fields"
printf '%s\tdlna\t10.77.0.2\n' 'TVtab\troku\t10.0.0.66 FAKE' | grep -qxF -f - "$OUT/list" ||
    list_fail "the renderer named with tabs is not listed as its own name, kind and address"
printf '%s\tdlna\t10.77.0.3\n' 'Den\nTV' | grep -qxF -f - "$OUT/list" ||
    list_fail "the renderer named with a line break is not listed on one line"
echo "PASS: names with tabs and line breaks keep to their field of one line"
