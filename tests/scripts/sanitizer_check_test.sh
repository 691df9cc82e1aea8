#!/usr/bin/env bash
# The sanitizer builds' check of every test (tests/support/sanitizer-check): a report of any
# process a test starts fails the test and is shown, also when the test throws that process's
# output and status away, when the process ends with _Exit, when its report comes after the
# test's command has ended, and when the test would otherwise be skipped; a clean run keeps
# its status. Skipped in other builds, which build no faulty program.
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
check="$here/tests/support/sanitizer-check"
fault="${ORVANTIDE_BINARY_DIR:-$here/build}/tests/sanitizer-fault"
[ -x "$fault" ] || { echo "SKIP: not a sanitizer build (no sanitizer-fault)"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failures=0
# expect <status> <report: yes|no> <what> <shell command, run by the check with $1 = the program>
expect() {
    local want=$1 report=$2 what=$3 status
    "$check" "$work/reports" bash -c "$4" _ "$fault" >"$work/out" 2>&1
    status=$?
    if [ "$status" != "$want" ]; then
        echo "FAILED: $what: status $status, not $want"
    elif [ "$report" = yes ] && ! grep -q "^=== sanitizer report of sanitizer-fault\." "$work/out"; then
        echo "FAILED: $what: the report is not shown"
    elif [ "$report" = yes ] && ! grep -q "made a sanitizer report" "$work/out"; then
        echo "FAILED: $what: the failure is not said"
    elif [ "$report" = no ] && [ -s "$work/out" ]; then
        echo "FAILED: $what: printed something"
    else
        echo "ok: $what"
        return
    fi
    sed 's/^/    /' "$work/out"
    failures=$((failures + 1))
}

if [ "$("$fault" kind)" = thread ]; then
    faults=(race)
else
    faults=(leak overflow)
fi
for f in "${faults[@]}"; do
    expect 1 yes "$f: output and status thrown away" "\"\$1\" $f >/dev/null 2>&1; exit 0"
    expect 1 yes "$f: in a skipped test" "\"\$1\" $f >/dev/null 2>&1; exit 77"
    expect 3 yes "$f: a failed test keeps its status" "\"\$1\" $f >/dev/null 2>&1; exit 3"
    expect 1 yes "$f: made after the test's command ended" "\"\$1\" $f 1 >/dev/null 2>&1 & exit 0"
done
expect 0 no "a clean run passes" "\"\$1\" kind >/dev/null"
expect 77 no "a clean skip stays a skip" "exit 77"
[ -z "$(ls -A "$work/reports")" ] || { echo "FAILED: report directories left behind"; failures=$((failures + 1)); }

[ "$failures" = 0 ] || { echo "FAIL: $failures case(s)"; exit 1; }
echo "PASS"
