#!/bin/bash
# The file screen's remux on a disk that fills up while it runs: test_app's
# PlayFileScreen.ADiskThatFillsUpDuringTheRemuxSaysSo with /tmp (which holds the test's home,
# its films and the folder for copies) a 40 MB tmpfs of a private mount namespace, so the
# muxer's writes really fail with ENOSPC.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
build="${ORVANTIDE_BINARY_DIR:-$here/../../build}"
bin="$build/tests/app/test_app"
[ -x "$bin" ] || { echo "SKIP: test_app not built"; exit 0; }
for tool in unshare mount ffmpeg; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool not available"; exit 0; }
done
export bin
unshare -m -- bash -c '
    mount -t tmpfs -o size=40m,mode=1777 tmpfs /tmp || { echo "SKIP: cannot mount a tmpfs"; exit 77; }
    ORVANTIDE_SMALL_DISK=1 QT_QPA_PLATFORM=offscreen "$bin" \
        --gtest_filter=PlayFileScreen.ADiskThatFillsUpDuringTheRemuxSaysSo 2>&1 | tee /tmp/out.log | tail -n 30
    status=${PIPESTATUS[0]}
    grep -q "SKIPPED" /tmp/out.log && { echo "FAIL: the test did not run"; exit 1; }
    exit $status
'
status=$?
[ $status -eq 77 ] && exit 0
exit $status
