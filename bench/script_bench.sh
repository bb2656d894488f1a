#!/usr/bin/env bash
# The scripted sessions' benchmark: a scripted upload (--upload) and download (--download)
# of an 8 KB Intel HEX file at 9600 baud against 58zz-sim on a pty, each timed from the
# program's start to its exit and set beside what the line and the system take by
# themselves: the transfer's time on the line, from its first data to its end as the
# system counts it, plus the system's own pauses (the banner's 2 s; for the upload the 5 s
# after S6, both counted by the system in changes of the clock's seconds). What is left over is the script's, the device's answer to the first Esc and
# the program's start and exit. The goal: within 2 %.
#
#   bench/script_bench.sh BUILD_DIR SOURCE_DIR [--short]
#
# Prints markdown table rows; the exit status is non-zero only when a measurement broke.
set -euo pipefail

BUILD=$(cd "${1:?build folder}" && pwd)
SRC=$(cd "${2:?source folder}" && pwd)
RUNS=3
[ "${3:-}" = --short ] && RUNS=1
WORK=$(mktemp -d "${TMPDIR:-/tmp}/58zz-script-bench.XXXXXX")
SIM_PID=
cleanup() {
    [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 143' TERM HUP INT

# shellcheck source=../tests/e2e/lib/hex_transfer.bash
source "$SRC/tests/e2e/lib/hex_transfer.bash"
cp "$BUILD/demo/58ZZ" "$SRC/demo/COM1DEF" "$WORK/"  # COM1DEF: 9600 baud
make_hex "$WORK/part.hex" 512 16                  # 8 KB of data
export XDG_CONFIG_HOME="$WORK/config"

"$BUILD/58zz-sim" --link "$WORK/sim" > "$WORK/sim.out" 2>&1 &
SIM_PID=$!
for ((i = 0; i < 100; i++)); do [ -L "$WORK/sim" ] && break; sleep 0.05; done
[ -L "$WORK/sim" ] || { echo "script bench: 58zz-sim made no link" >&2; exit 1; }

# The transfers, as --upload and --download run them, with the transfer's own time (from
# its first data to its end, as the system counts it) printed for the comparison.
cat > "$WORK/up.lua" <<'LUA'
local r = zz.upload(arg[1])
print("seconds", r.seconds, r.pause)
os.exit(r.ok and 0 or 3)
LUA
cat > "$WORK/down.lua" <<'LUA'
os.remove(arg[1])
local r = zz.download(arg[1])
print("seconds", r.seconds, r.pause)
os.exit(r.ok and 0 or 3)
LUA

# Runs the program with the arguments given, headless; sets TOOK (the seconds from its
# start to its exit) and OWN (the transfer's own seconds and the system's pauses). The
# system counts its pauses in changes of the clock's seconds: the banner's "2 s" end at the
# second change of the second after the start, the upload's "5 s" at the fifth after S6,
# which the script reports as the transfer's pause.
timed() {
    local start end
    start=${EPOCHREALTIME/[.,]/}
    (cd "$WORK" && timeout --signal=TERM 300 "$BUILD/58zz-pc" "$WORK/sim" "$@" > "$WORK/out" 2> "$WORK/err" < /dev/null) ||
        { echo "script bench: 58zz-pc $* failed: $(tail -3 "$WORK/err")" >&2; return 1; }
    end=${EPOCHREALTIME/[.,]/}
    TOOK=$(awk -v us=$((end - start)) 'BEGIN { printf "%.3f", us / 1e6 }')
    OWN=$(awk -v t0="$start" '$1 == "seconds" { banner = 2 - (t0 % 1000000) / 1e6; printf "%.3f", $2 + $3 + banner }' "$WORK/out")
    [ -n "$OWN" ] || { echo "script bench: no transfer time from $*" >&2; return 1; }
}

# The median of the numbers given.
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One row: what, the seconds measured, the seconds the line and the system take.
row() {
    awk -v what="$1" -v took="$2" -v own="$3" 'BEGIN {
        over = (took - own) / own * 100
        printf "| %s | %.2f s | %.2f s | %+.1f %% | %s |\n", what, took, own, over, (over <= 2 ? "met" : "MISSED")
    }'
}

up=() up_own=() down=() down_own=()
for ((r = 0; r < RUNS; r++)); do
    timed --script up.lua part.hex
    up+=("$TOOK") up_own+=("$OWN")
    timed --script down.lua back.hex
    down+=("$TOOK") down_own+=("$OWN")
done

echo "| scripted session, 8 KB Intel HEX at 9600 baud | measured (median of $RUNS) | the line and the system's pauses | over | goal: within 2 % |"
echo "|---|---|---|---|---|"
row "upload (58zz-sim on a pty)" "$(median "${up[@]}")" "$(median "${up_own[@]}")"
row "download (58zz-sim on a pty)" "$(median "${down[@]}")" "$(median "${down_own[@]}")"
