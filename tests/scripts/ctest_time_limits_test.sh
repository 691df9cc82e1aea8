#!/usr/bin/env bash
# CTest's properties of every test reach it as the build meant them: each test has the time
# limit of the build (300 s times the tests' time factor, ORVANTIDE_TEST_TIME_SCALE), no value
# of a property was taken apart into properties of its own (a list handed to
# gtest_discover_tests), the shell tests get the factor and the build folder in their
# environment, and the tests of each test executable are listed within a limit that a
# sanitizer build's listing meets (60 s times the factor).
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${ORVANTIDE_BINARY_DIR:-$here/build}"
[ -f "$build/CTestTestfile.cmake" ] || { echo "SKIP: no build in $build"; exit 77; }
scale="${ORVANTIDE_TEST_TIME_SCALE:-}"
[ -n "$scale" ] || { echo "FAIL: CTest did not hand this test ORVANTIDE_TEST_TIME_SCALE"; exit 1; }

failures=0
listing="$(cd "$build" && ctest --show-only=json-v1 2>/dev/null)" ||
    { echo "FAIL: ctest cannot list the tests"; exit 1; }
if ! echo "$listing" | python3 -c '
import json, sys
scale, build = int(sys.argv[1]), sys.argv[2]
tests = json.load(sys.stdin)["tests"]
bad = []
for t in tests:
    if t["name"].endswith("_NOT_BUILT"):  # an executable not built: CTest fails it anyway
        continue
    props = {p["name"]: p["value"] for p in t.get("properties", [])}
    env = props.get("ENVIRONMENT", [])
    if props.get("TIMEOUT") != 300 * scale:
        bad.append("%s: time limit %s, not %d" % (t["name"], props.get("TIMEOUT"), 300 * scale))
    stray = [name for name in props if "=" in name or "/" in name]
    if stray:
        bad.append("%s: properties made of a value: %s" % (t["name"], stray))
    if t["name"].startswith("script."):
        for want in ("ORVANTIDE_TEST_TIME_SCALE=%d" % scale, "ORVANTIDE_BINARY_DIR=" + build):
            if want not in env:
                bad.append("%s: %s not in its environment %s" % (t["name"], want, env))
print("%d tests" % len(tests))
for line in bad[:20]: print("FAILED: " + line)
sys.exit(1 if bad or len(tests) < 100 else 0)
' "$scale" "$build"; then
    failures=$((failures + 1))
fi

# The listing's limit, as CTest's generated files of each test executable hold it.
found=0
while IFS= read -r include; do
    found=$((found + 1))
    limit=$(sed -n 's/.*TEST_DISCOVERY_TIMEOUT *\[==\[\([0-9]*\)\]==\].*/\1/p' "$include" | head -n 1)
    if [ -z "$limit" ] || [ "$limit" -lt $((60 * scale)) ]; then
        echo "FAILED: $(basename "$include"): the listing may take ${limit:-?} s, not $((60 * scale))"
        failures=$((failures + 1))
    fi
done < <(find "$build/tests" -name '*_include.cmake')
[ "$found" -gt 0 ] || { echo "FAILED: no test executable's generated file"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] || { echo "FAIL: $failures checks failed"; exit 1; }
echo "PASS: every test has its time limit and the shell tests the time factor; $found listings may take $((60 * scale)) s"
