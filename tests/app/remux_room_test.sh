#!/bin/bash
# The file screen's remux on a disk that fills up while it runs: test_app's
# PlayFileScreen.ADiskThatFillsUpDuringTheRemuxSaysSo with its temporary folder (TMPDIR, which
# holds the test's home, its films and the folder for copies) a 40 MB tmpfs of a private mount
# namespace, so the muxer's writes really fail with ENOSPC. The tmpfs is mounted on a fresh
# folder of its own, so it hides nothing else: the checkout and the build may lie anywhere,
# under /tmp too.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
build="${ORVANTIDE_BINARY_DIR:-$here/../../build}"
bin="$build/tests/app/test_app"
[ -x "$bin" ] || { echo "SKIP: test_app not built"; exit 77; }
for tool in unshare mount ffmpeg; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool not available"; exit 77; }
done
room=$(mktemp -d)
trap 'rm -rf "$room"' EXIT
export bin room
unshare -m -- bash -c '
    mount -t tmpfs -o size=40m,mode=1777 tmpfs "$room" || { echo "SKIP: cannot mount a tmpfs"; exit 77; }
    export TMPDIR="$room"
    ORVANTIDE_SMALL_DISK=1 QT_QPA_PLATFORM=offscreen "$bin" \
        --gtest_filter=PlayFileScreen.ADiskThatFillsUpDuringTheRemuxSaysSo 2>&1 | tee "$room/out.log" | tail -n 30
    status=${PIPESTATUS[0]}
    grep -q "SKIPPED" "$room/out.log" && { echo "FAIL: the test did not run"; exit 1; }
    exit $status
'
