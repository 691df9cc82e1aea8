# Harness of the tests that run tools/orvantide-serve on a private desktop, over loopback only.
# A test sources this file, then calls:
#
#   serve_setup NAME TOOL...   skips (exit 77) unless TOOL... and orvantide-serve are there;
#                              makes $out, removed on exit with every process in $pids
#                              (kept when the test fails)
#   start_serve ARG...         runs orvantide-serve ARG... --port 0 (home in $out, log in
#                              $out/log) and waits for its stream URL: $url, and $base without
#                              the /mirror/... path; each start has a file of its own for the
#                              URL, so a start never reads what an earlier server printed
#   fail TEXT                  prints FAIL, the end of the server's output, of its log file and
#                              of the sound servers' logs ($out/*/server*.log), and exits 1
source "$(dirname "${BASH_SOURCE[0]}")/../support/private-desktop.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../support/time-scale.sh"
serve_bin="${ORVANTIDE_BINARY_DIR:-$(dirname "${BASH_SOURCE[0]}")/../../build}/tools/orvantide-serve"
pids=()
serves=0

serve_cleanup() {
    local status=$?
    # A process a test stopped (a sound server standing still) takes its end only once it goes on.
    for p in "${pids[@]}"; do kill -CONT "$p" 2>/dev/null; kill "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
    # A failed test keeps its files: the logs of the program and of the sound servers say why.
    if [ "$status" = 0 ] || [ "$status" = 77 ]; then
        rm -rf "$out"
    else
        echo "The test's files are kept in $out"
    fi
}

fail() {
    echo "FAIL: $*"
    echo "--- server output"
    tail -n 40 "$out/log" 2>/dev/null
    local log
    for log in $(find "$out/home" -name orvantide.log 2>/dev/null) $(find "$out" -name 'server*.log' 2>/dev/null); do
        echo "--- $log"
        tail -n 60 "$log"
    done
    exit 1
}

serve_setup() {
    local name=$1
    shift
    require "$@"
    [ -x "$serve_bin" ] || { echo "SKIP: orvantide-serve not built"; exit 77; }
    out=$(mktemp -d "${TMPDIR:-/tmp}/$name.XXXXXX")
    trap serve_cleanup EXIT
}

start_serve() {
    # The server's shell opens its output file only once it runs: a file that an earlier server
    # wrote would still hold that server's URL meanwhile.
    local printed="$out/url.$((++serves))"
    ORVANTIDE_HOME="$out/home" "$serve_bin" "$@" --port 0 >"$printed" 2>"$out/log" &
    pids+=($!)
    # A sanitizer build on a loaded machine can take a while to start.
    for _ in $(seq "$(scaled 600)"); do
        [ -s "$printed" ] && break
        kill -0 "${pids[-1]}" 2>/dev/null || break
        sleep 0.1
    done
    url=$(head -n 1 "$printed" 2>/dev/null)
    case "$url" in
        http://127.0.0.1:*/mirror/*) ;;
        *) kill -0 "${pids[-1]}" 2>/dev/null && fail "no stream URL line within $(scaled 60) s (got '$url'); the server still runs"
           fail "no stream URL line (got '$url'); the server ended" ;;
    esac
    base=${url%/mirror/*}
}
