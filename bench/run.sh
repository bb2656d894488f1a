#!/usr/bin/env bash
# The benchmark report: builds 58zz-pc and the benchmark tools (RelWithDebInfo, in build/
# or $BUILD_DIR) and prints one markdown table, every figure beside its reference measured
# in the same run.
#
#   bench/run.sh            the full run (about ten minutes: the uploads run at line rate)
#   bench/run.sh --short    a quick run of every measurement (about two minutes; CI runs it)
#   bench/run.sh --record   the full run, and its figures written into bench/RESULTS.md
#   bench/run.sh --only X   one measurement alone (session, download, upload, micro, net or
#                           script: the scripted sessions, bench/script_bench.sh),
#                           the others read n/a; with --short too, never with --record
#
# A missed goal is reported, never an error; the exit status is non-zero only when a
# measurement itself broke.
set -euo pipefail

SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$SRC/build}
# Absolute: each program runs in a folder of its own.
mkdir -p "$BUILD"
BUILD=$(cd "$BUILD" && pwd)
SHORT=
RECORD=
ONLY=
while [ $# -gt 0 ]; do
    case $1 in
    --short) SHORT=--short ;;
    --record) RECORD=1 ;;
    --only)
        case ${2:-} in
        session|download|upload|micro|net|script) ONLY=$2; shift ;;
        *) echo "bench/run.sh: --only takes session, download, upload, micro, net or script" >&2; exit 2 ;;
        esac ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    *) echo "bench/run.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    esac
    shift
done
if [ -n "$ONLY" ] && [ -n "$RECORD" ]; then
    echo "bench/run.sh: --record takes the figures of a whole run" >&2
    exit 2
fi
if [ -n "$SHORT" ] && [ -n "$RECORD" ]; then
    echo "bench/run.sh: --record takes the figures of a full run only" >&2
    exit 2
fi

for reference in picocom tio; do
    if ! command -v "$reference" >/dev/null 2>&1 && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
        echo "bench: installing $reference, a reference terminal" >&2
        DEBIAN_FRONTEND=noninteractive apt-get install -y "$reference" >/dev/null 2>&1 ||
            echo "bench: $reference could not be installed; its figures will read n/a" >&2
    fi
done
for tool in tmux cmake cat; do
    command -v "$tool" >/dev/null 2>&1 || { echo "bench: $tool is needed" >&2; exit 1; }
done

echo "bench: building in $BUILD" >&2
cmake -S "$SRC" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The network benchmark only where the build has network ports (gensio found).
NET_PORTS=0
grep -qx 'ZZ_NETWORK_PORTS:INTERNAL=ON' "$BUILD/CMakeCache.txt" && NET_PORTS=1
cmake --build "$BUILD" -j"$(nproc)" --target 58zz-pc sample_menu bench_driver bench_receive_micro \
    $([ $NET_PORTS = 1 ] && echo bench_net) >/dev/null

WORK=$(mktemp -d "${TMPDIR:-/tmp}/58zz-bench.XXXXXX")
SOCKET="58zz-bench-$$"
DRIVER_PID=
cleanup() {
    if [ -n "$DRIVER_PID" ]; then kill "$DRIVER_PID" 2>/dev/null || true; wait "$DRIVER_PID" 2>/dev/null || true; fi
    tmux -L "$SOCKET" kill-server 2>/dev/null || true
    # The network benchmark's ser2net, by the ids it wrote down, and its tmux server.
    for pidfile in "$WORK"/net/*/ser2net.pid; do
        [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null || true
    done
    tmux -L "$SOCKET-net" kill-server 2>/dev/null || true
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$SOCKET" "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$SOCKET-net"
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# The driver bounds every wait itself; this is the last line of defence.
LIMIT=$([ -n "$SHORT" ] && echo 300 || echo 1500)
STATUS=0
if [ "$ONLY" = net ] || [ "$ONLY" = script ]; then
    : > "$WORK/table.md"
else
    DRIVER_ONLY=()
    [ -n "$ONLY" ] && DRIVER_ONLY=(--only "$ONLY")
    timeout --signal=TERM --kill-after=10 "$LIMIT" "$BUILD/bench/bench_driver" "${DRIVER_ONLY[@]}" \
        --program "$BUILD/58zz-pc" --menu "$BUILD/demo/58ZZ" --params "$SRC/demo/COM1DEF" \
        --micro "$BUILD/bench/bench_receive_micro" --work "$WORK" --socket "$SOCKET" $SHORT \
        > "$WORK/table.md" &
    DRIVER_PID=$!
    wait "$DRIVER_PID" || STATUS=$?
    DRIVER_PID=
fi

# The network port through a real ser2net on the loopback, beside the local pty: a table
# of its own.
if [ -n "$ONLY" ] && [ "$ONLY" != net ]; then
    :
elif [ $NET_PORTS = 0 ]; then
    printf '\nThe network port: n/a (built without libgensio-dev).\n' >> "$WORK/table.md"
elif command -v ser2net >/dev/null 2>&1; then
    echo "bench: the network port through ser2net ..." >&2
    mkdir -p "$WORK/net"
    echo >> "$WORK/table.md"
    timeout --signal=TERM --kill-after=10 "$LIMIT" "$BUILD/bench/bench_net" \
        --program "$BUILD/58zz-pc" --menu "$BUILD/demo/58ZZ" --params "$SRC/demo/COM1DEF" \
        --work "$WORK/net" --socket "$SOCKET-net" $SHORT >> "$WORK/table.md" || STATUS=$?
else
    printf '\nThe network port: n/a (ser2net is not installed).\n' >> "$WORK/table.md"
fi
# The scripted sessions (--upload, --download) against 58zz-sim on a pty: a table of its own,
# in a build with Lua.
if [ -n "$ONLY" ] && [ "$ONLY" != script ]; then
    :
elif ! grep -qx 'ZZ_SCRIPTS:INTERNAL=ON' "$BUILD/CMakeCache.txt"; then
    printf '\nThe scripted sessions: n/a (built without liblua5.4-dev).\n' >> "$WORK/table.md"
else
    echo "bench: the scripted sessions ..." >&2
    cmake --build "$BUILD" -j"$(nproc)" --target 58zz-sim >/dev/null
    echo >> "$WORK/table.md"
    timeout --signal=TERM --kill-after=10 "$LIMIT" bash "$SRC/bench/script_bench.sh" "$BUILD" "$SRC" $SHORT \
        >> "$WORK/table.md" || STATUS=$?
fi
cat "$WORK/table.md"

if [ -n "$RECORD" ]; then
    RESULTS="$SRC/bench/RESULTS.md"
    {
        echo "<!-- figures: written by bench/run.sh --record -->"
        echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') at commit $(git -C "$SRC" rev-parse --short HEAD 2>/dev/null || echo unknown)."
        echo
        echo "- \`uname -a\`: $(uname -a)"
        echo "- \`nproc\`: $(nproc)"
        echo "- CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
        echo "- picocom: $(picocom --help 2>/dev/null | head -n 1 || echo none), tio: $(tio --version 2>/dev/null | head -n 1 || echo none), tmux: $(tmux -V)"
        echo
        cat "$WORK/table.md"
        echo "<!-- end of figures -->"
    } > "$WORK/figures.md"
    if [ -f "$RESULTS" ] && grep -q '^<!-- figures' "$RESULTS"; then
        # Only the figures are replaced; the text around them stays.
        awk -v figures="$WORK/figures.md" '
            /^<!-- figures/ { while ((getline line < figures) > 0) print line; skip = 1; next }
            /^<!-- end of figures -->/ { skip = 0; next }
            !skip { print }' "$RESULTS" > "$WORK/results.md"
        cp "$WORK/results.md" "$RESULTS"
    else
        { echo "# Benchmark results"; echo; cat "$WORK/figures.md"; } > "$RESULTS"
    fi
    echo "bench: figures written into $RESULTS" >&2
fi
exit "$STATUS"
