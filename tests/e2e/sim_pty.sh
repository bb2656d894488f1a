# 58zz-sim on a real pty: it prints the pty's path and makes the link, answers Esc through
# the pty with its status line and prompt at the line's pace, keeps running when the
# program on the pty closes it (without using the CPU) and answers the next one, and ends
# cleanly on SIGTERM, SIGINT and SIGHUP, taking its link with it.
#
# Run as: bash sim_pty.sh <path-to-58zz-pc> <source-dir>; 58zz-sim is looked for beside
# 58zz-pc. Needs nothing but bash and coreutils.

set -u

BIN=$(readlink -f "${1:?path to 58zz-pc}")
SIM="$(dirname "$BIN")/58zz-sim"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/58zz-sim-e2e.XXXXXX")
FAILURES=0
PIDS=()

cleanup() {
    exec 3>&-
    local pid
    for pid in "${PIDS[@]}"; do kill -KILL "$pid" 2>/dev/null; done
    rm -rf "$WORK"
}
trap cleanup EXIT
# A test run that is broken off still goes through the cleanup.
trap 'exit 130' INT
trap 'exit 143' TERM HUP

fail() { echo "FAIL: $*"; FAILURES=$((FAILURES + 1)); }
pass() { echo "ok: $*"; }

if [ ! -x "$SIM" ]; then
    echo "FAIL: no 58zz-sim beside $BIN"
    exit 1
fi

# Starts 58zz-sim with the options given; sets SIM_PID and PTY (the path it printed).
start_sim() {
    "$SIM" --print-path "$@" > "$WORK/out" 2> "$WORK/err" &
    SIM_PID=$!
    PIDS+=("$SIM_PID")
    PTY=
    local i
    for i in $(seq 50); do
        PTY=$(head -n 1 "$WORK/out" 2>/dev/null)
        [ -n "$PTY" ] && return 0
        kill -0 "$SIM_PID" 2>/dev/null || break
        sleep 0.1
    done
    return 1
}

# Reads from fd 3 up to and including the prompt '*' (10 s at most: a loaded machine may
# be slow to run the device) into REPLY_TEXT.
read_prompt() {
    REPLY_TEXT=
    IFS= read -r -d '*' -t 10 -u 3 REPLY_TEXT
}

# CPU ticks (user + system) the process has used so far.
cpu_ticks() {
    awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null
}

# Sends the signal and waits up to 5 s for the exit (a loaded machine may be slow to run
# the device); sets EXIT_STATUS, or returns 1.
stop_sim() {
    local pid=$1 signal=$2 i
    kill -s "$signal" "$pid"
    for i in $(seq 100); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid"
            EXIT_STATUS=$?
            return 0
        fi
        sleep 0.05
    done
    return 1
}

# --- options ---
"$SIM" --version | grep -q '^58zz-sim [0-9]' && pass "--version" || fail "--version"
"$SIM" --help | grep -q "not the real device" && pass "--help says it is a model" \
    || fail "--help does not say that it is a model"
"$SIM" --baud fast > /dev/null 2>&1
[ $? -eq 2 ] && pass "a wrong option ends with status 2" || fail "a wrong option: not status 2"
echo "keep me" > "$WORK/file"
"$SIM" --link "$WORK/file" > /dev/null 2> "$WORK/err"
status=$?
if [ $status -eq 1 ] && [ "$(cat "$WORK/file")" = "keep me" ]; then
    pass "a file where the link should go is refused and left alone"
else
    fail "--link over a file: status $status, file now '$(cat "$WORK/file")'"
fi

# --- a session through the link ---
LINK="$WORK/58zz"
if ! start_sim --link "$LINK"; then
    fail "58zz-sim printed no path: $(cat "$WORK/err")"
    exit 1
fi
case "$PTY" in
/dev/pts/*) pass "prints the pty path alone: $PTY" ;;
*) fail "printed '$PTY', not a /dev/pts path" ;;
esac
[ "$(readlink "$LINK")" = "$PTY" ] && pass "the link points to the pty" \
    || fail "the link points to '$(readlink "$LINK")'"

exec 3<> "$LINK"
stty raw -echo <&3
printf '\033' >&3
if read_prompt && [[ "$REPLY_TEXT" == *"58zz bereit"* ]]; then
    pass "Esc: status line and prompt"
else
    fail "Esc: got '$REPLY_TEXT'"
fi

# The ROM type list is about 60 bytes: at 9600 baud it takes over 60 ms to arrive.
start=${EPOCHREALTIME/[.,]/}
printf 'R' >&3
if read_prompt && [[ "$REPLY_TEXT" == *"27512"* ]]; then
    elapsed=$(( (${EPOCHREALTIME/[.,]/} - start) / 1000 ))
    bytes=$(( ${#REPLY_TEXT} + 1 ))
    minimum=$bytes  # a byte takes a little over 1 ms at 9600 baud
    [ "$elapsed" -ge "$minimum" ] && pass "R: $bytes bytes in $elapsed ms, at the line's pace" \
        || fail "R: $bytes bytes in $elapsed ms, faster than 9600 baud allows"
else
    fail "R: got '$REPLY_TEXT'"
fi

before=$(cpu_ticks "$SIM_PID")
sleep 1
after=$(cpu_ticks "$SIM_PID")
[ $((after - before)) -le 3 ] && pass "idle with a program on the line: $((after - before)) ticks in 1 s" \
    || fail "idle with a program on the line: $((after - before)) ticks in 1 s"

# The program goes away; the device waits for the next without spinning.
exec 3>&-
sleep 0.2
before=$(cpu_ticks "$SIM_PID")
sleep 1
after=$(cpu_ticks "$SIM_PID")
if ! kill -0 "$SIM_PID" 2>/dev/null; then
    fail "58zz-sim ended when the pty was closed"
    exit 1
fi
[ $((after - before)) -le 3 ] && pass "idle with the pty closed: $((after - before)) ticks in 1 s" \
    || fail "idle with the pty closed: $((after - before)) ticks in 1 s"

exec 3<> "$PTY"
stty raw -echo <&3
printf '\033' >&3
if read_prompt && [[ "$REPLY_TEXT" == *"58zz bereit"* ]]; then
    pass "the next program on the pty gets the status line"
else
    fail "after a reopen, Esc got '$REPLY_TEXT'"
fi

# SIGTERM with the program still on the line.
if stop_sim "$SIM_PID" TERM; then
    [ "$EXIT_STATUS" -eq 0 ] && pass "SIGTERM: exit status 0" \
        || fail "SIGTERM: exit status $EXIT_STATUS"
else
    fail "SIGTERM: still running after 5 s"
fi
exec 3>&-
[ ! -e "$LINK" ] && [ ! -L "$LINK" ] && pass "the link is gone" || fail "the link is still there"

# --- the other signals ---
for signal in INT HUP; do
    if ! start_sim --unpaced; then
        fail "SIG$signal: 58zz-sim did not start"
        continue
    fi
    if stop_sim "$SIM_PID" "$signal"; then
        [ "$EXIT_STATUS" -eq 0 ] && pass "SIG$signal: exit status 0" \
            || fail "SIG$signal: exit status $EXIT_STATUS"
    else
        fail "SIG$signal: still running after 5 s"
    fi
done

if [ "$FAILURES" -eq 0 ]; then
    echo "all passed"
    exit 0
fi
echo "$FAILURES failed"
exit 1
