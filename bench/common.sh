# Shared rules of the benchmark run scripts (bash; sourced, not run):
#   - the build goes outside the source tree (bench_build),
#   - the sockets live in a private network namespace (bench_private_network),
#   - the measured processes run on named cores, the helpers (displays, sound servers, readers)
#     on others: "${bench_pinned[@]}" CMD, "${bench_helper[@]}" CMD (arrays, not functions, so
#     that CMD & leaves the command's own process id in $!),
#   - the load (uptime) is printed before and after (bench_load): on a shared machine it says
#     how far the figures can be trusted.
# Settings (environment):
#   ORVANTIDE_BENCH_BUILD         build directory (default ~/.cache/orvantide/bench-build)
#   ORVANTIDE_BENCH_CORES         cores of the measured processes, ours and the peer's (2,3)
#   ORVANTIDE_BENCH_HELPER_CORES  cores of everything else the benchmark starts (4,5)

bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_cores=${ORVANTIDE_BENCH_CORES:-2,3}
bench_helper_cores=${ORVANTIDE_BENCH_HELPER_CORES:-4,5}
bench_default_build=${ORVANTIDE_BENCH_BUILD:-${XDG_CACHE_HOME:-$HOME/.cache}/orvantide/bench-build}

# bench_private_network "$@": runs the calling script again in a network namespace of its own
# (loopback up) unless it already runs in one; fails when this user may not make one.
bench_private_network() {
    [ -n "${ORVANTIDE_BENCH_NETNS:-}" ] && return 0
    local flags
    for flags in "--net" "--net --map-root-user"; do
        # shellcheck disable=SC2086
        if unshare $flags true 2>/dev/null; then
            # shellcheck disable=SC2086
            exec unshare $flags -- env ORVANTIDE_BENCH_NETNS=1 bash -c 'ip link set lo up && exec "$@"' \
                bash "$0" "$@"
        fi
    done
    echo "cannot make a private network namespace (needs root or user namespaces)" >&2
    exit 1
}

# bench_build DIR TARGET...: configures DIR (outside the source tree) when needed and builds the
# targets into it; prints nothing but errors.
bench_build() {
    local dir
    dir=$(realpath -m "$1")
    shift
    case "$dir/" in
    "$bench_root"/*)
        echo "build directory $dir lies inside the source tree; give one outside it" >&2
        exit 2
        ;;
    esac
    mkdir -p "$dir"
    ORVANTIDE_BUILD_DIR="$dir" ORVANTIDE_BUILD_JOBS=${ORVANTIDE_BUILD_JOBS:-3} \
        "$bench_root/scripts/build" "$@" >"$dir/bench-build.log" 2>&1 ||
        { tail -30 "$dir/bench-build.log" >&2; echo "build failed: $dir/bench-build.log" >&2; exit 1; }
}

bench_pinned=(taskset -c "$bench_cores")
bench_helper=(taskset -c "$bench_helper_cores")

# bench_load WHEN: the load as uptime prints it, one line.
bench_load() {
    echo "load $1: $(uptime) ($(nproc) cores; measured on cores $bench_cores, helpers on" \
        "$bench_helper_cores)"
}
