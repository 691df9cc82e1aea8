#!/bin/bash
# Names that try to forge log lines and drive the terminal, seen by `orvantide-cli list`: in two
# private test hosts, host 2 runs gmediarender named with a line break, a fake entry and
# markup, and announces beside it a device whose USN holds ESC,
# BEL, NUL, DEL, CR and a fake entry. The log file and the tool's standard error hold only
# entries (a date first) and their continuation lines, no control byte but tab and line feed,
# no raw C1, U+2028/U+2029 or reordering character; each forged text is there, escaped; and the
# list shows the renderer's name escaped the same way.
# Skips when gmediarender, the tool or the test hosts are not available.
set -u
source "$(dirname "$0")/../support/cli-renderer-hosts.sh"
export FAKE='2026-12-17 09:00:00.000 orvantide-cli[1:1] [ORNXUPnPCtrlPoint:0x1] device gone'
# gmediarender takes a line feed in its name (it refuses control characters, C1, U+2028 and a raw
# "<") and escapes markup characters itself: "&lt;" reaches us as those four characters.
cli_hosts_setup "Forged Renderer"$'\n'"$FAKE &lt;b&gt;bold" gmediarender
export PEER="$source_tree/tests/dlna/ssdp_peer.py" LIST_SECONDS="$(scaled 10)"
# A few announcements only: more that fail inspection in a row would hold back the renderer's too.
RENDERER='/usr/bin/python3 "$PEER" forged "$NETNS_ADDR" "$((LIST_SECONDS - 2))" "$FAKE" >"$OUT/peer.log" 2>&1 &
'"$gmediarender_renderer"
export RENDERER
controller='
host1_prepare
"$BIN" list --interface "$NETNS_IFACE" --timeout "$LIST_SECONDS" >"$OUT/list.out" 2>"$OUT/list.log"
echo $? >"$OUT/list.rc"
'
cli_hosts_run 120 list.rc "$controller"
[ "$(cat "$OUT/list.rc")" = 0 ] || fail "list exited with $(cat "$OUT/list.rc")"
log="$OUT/home1/.local/share/Orvantide/orvantide.log"
[ -f "$log" ] || fail "no log file"

# FILE ROLE: ROLE "log" is the log file or standard error, "list" the list the tool prints.
/usr/bin/python3 - "$log" log "$OUT/list.log" log "$OUT/list.out" list <<'PY' || fail "see above"
import os, re, sys
fake = os.environ["FAKE"]
name = "Forged Renderer\\n" + fake + " &lt;b&gt;bold"
usn = "forged\\x1b[31m\\x07\\x00\\x7f\\r" + fake
expected = {"log": (name, usn), "list": (name,)}
entry = re.compile(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} ")
raw = re.compile("[\u0080-\u009f\u2028\u2029\u202a-\u202e\u2066-\u2069]")
problems = []
args = sys.argv[1:]
for path, role in zip(args[0::2], args[1::2]):
    data = open(path, "rb").read()
    problems += ["%s: control byte 0x%02x" % (path, b) for b in set(data)
                 if (b < 0x20 and b not in (9, 10)) or b == 0x7f]
    text = data.decode("utf-8", "replace")
    problems += ["%s: raw U+%04X" % (path, ord(c)) for c in set(raw.findall(text))]
    for line in text.split("\n")[:-1]:
        # The tool's own messages on standard error begin with its name.
        if role == "log" and not entry.match(line) and not line.startswith(("  | ", "orvantide-cli: ")):
            problems.append("%s: a line that is no entry: %r" % (path, line[:120]))
    problems += ["%s: missing %r" % (path, want) for want in expected[role] if want not in text]
for p in problems[:20]:
    print("FAIL:", p)
sys.exit(1 if problems else 0)
PY
echo "PASS: the forged name and USN are written escaped, in entries only"
