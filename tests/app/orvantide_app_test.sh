#!/bin/bash
# The application binary: without a display it says so and exits; with every endpoint of the
# maker's services empty (the default), a run that finds a real renderer (gmediarender in a
# private test host) connects to nothing but the private network and loopback, and quits
# cleanly on SIGINT. Skips when the binary, strace, gmediarender or the test hosts are missing.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
build="${ORVANTIDE_BINARY_DIR:-$here/../../build}"
bin="$build/src/app/orvantide"
hosts="$here/../support/netns-hosts"
source "$here/../support/time-scale.sh"
if [ ! -x "$bin" ] || ! command -v gmediarender >/dev/null || ! command -v strace >/dev/null; then
    echo "SKIP: orvantide, gmediarender or strace not available"
    exit 77
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; tail -n 40 "$out"/app.err 2>/dev/null; exit 1; }

env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin" >/dev/null 2>"$out/nodisplay.err"
[ $? -eq 1 ] || fail "a start without a display does not exit with 1"
grep -q 'no display was found' "$out/nodisplay.err" || fail "no clear message without a display"

uuid=$(cat /proc/sys/kernel/random/uuid)
export BIN="$bin" OUT="$out" UUID="$uuid"
# Host 1: the application on the offscreen platform (no tray: it shows its window), traced.
app='
for _ in $(seq 100); do [ -z "$(ip -6 addr show tentative)" ] && break; sleep 0.1; done
mkdir -p "$OUT/home" "$OUT/run" && chmod 700 "$OUT/run"
export HOME="$OUT/home" XDG_CONFIG_HOME="$OUT/home/.config" XDG_DATA_HOME="$OUT/home/.local/share"
export XDG_CACHE_HOME="$OUT/home/.cache"
export XDG_RUNTIME_DIR="$OUT/run" QT_QPA_PLATFORM=offscreen
# The test host'"'"'s interface is not named like a wired or wireless one: name it in the settings.
mkdir -p "$XDG_CONFIG_HOME/Orvantide"
cat >"$XDG_CONFIG_HOME/Orvantide/orvantide.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>ORNXNetworkInterfaces</key><string>$NETNS_IFACE</string></dict></plist>
PLIST
# LeakSanitizer cannot run in a traced process (it traces the threads itself): in a sanitizer
# build its check at exit would fail the quit, so the traced run goes without it.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    strace -f -qq -e trace=connect -o "$OUT/trace" "$BIN" >"$OUT/app.out" 2>"$OUT/app.err" &
pid=$!
for _ in $(seq "$(scaled 400)"); do grep -q "Add a supported device \"Panasonic App Renderer\"" "$OUT/app.err" && break; sleep 0.1; done
sleep 2
ls "$OUT/run" >"$OUT/run.during"
ls "$XDG_CACHE_HOME/Orvantide" >"$OUT/cache.during"
stat -c "%n %a" "$XDG_CACHE_HOME"/Orvantide/net.orvant.Orvantide.* >"$OUT/cache.modes" 2>/dev/null
kill -INT $(pgrep -P $pid) 2>/dev/null
wait $pid
echo $? >"$OUT/app.rc"
ls "$XDG_CACHE_HOME/Orvantide" >"$OUT/cache.after"
'
renderer='exec gmediarender -I "$NETNS_IFACE" -u "$UUID" -f "Panasonic App Renderer" \
    --gstout-videopipe "fakesink sync=true" --gstout-audiopipe "fakesink sync=true" >/dev/null 2>&1'
"$hosts" run -m 1 -t 120 -- "$app" "$renderer"
rc=$?
[ "$rc" -eq 0 ] || { grep -q 'Operation not permitted\|must be root' "$out"/*.log 2>/dev/null && { echo "SKIP: no test hosts"; exit 77; }; }
[ -f "$out/app.rc" ] || { echo "SKIP: the test hosts did not run (status $rc)"; exit 77; }

grep -q 'Add a supported device "Panasonic App Renderer"' "$out/app.err" || fail "the renderer was not listed"
[ "$(cat "$out/app.rc")" = 0 ] || fail "the application did not quit cleanly on SIGINT ($(cat "$out/app.rc"))"
grep -q '^orvantide.instance$' "$out/run.during" || fail "no single-instance socket in the runtime folder"
grep -q '^net.orvant.Orvantide\.' "$out/cache.during" || fail "no private temporary folder in the cache folder"
grep -q ' 700$' "$out/cache.modes" || fail "the private temporary folder is not 0700: $(cat "$out/cache.modes")"
grep -q '^net.orvant.Orvantide\.' "$out/cache.after" && fail "the private temporary folder was left behind"
# Every network connection stays on this machine or the private test network. The one
# exception is the system's name resolver (port 53): the address monitor looks up the host
# name of the local address, as every program that names its host does.
outside=$(grep -E 'connect\(.*(AF_INET|AF_INET6)' "$out/trace" | grep -v 'htons(53)' |
    grep -vE 'inet_addr\("(127\.|10\.77\.0\.)|inet_pton\(AF_INET6, "(::1|::ffff:127\.|::ffff:10\.77\.0\.|fe80:)' |
    grep -vE 'sa_family=AF_UNSPEC')
[ -z "$outside" ] || fail "connections outside the test network: $outside"
echo "PASS: no display exits 1; the renderer is listed; no connection leaves the test network; SIGINT quits"
