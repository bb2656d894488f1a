# Scripted sessions of the real binary, headless (standard output is no terminal): --upload
# and --download round trips compared byte for byte against --simulate, against 58zz-sim on
# a pty; a line pulled mid-upload (exit 3,
# the reason on standard error); a device that never answers (exit 5 after --wait); a
# download onto an existing file without --force (exit 2, nothing sent); a Lua error (exit
# 4, file and line); no escape sequence in the headless output. Every run is bounded.
#
# Run as: bash script_sessions.sh <path-to-58zz-pc> <source-dir>

set -u

BIN=$(readlink -f "${1:?path to 58zz-pc}")
SRC=$(readlink -f "${2:?source directory}")
SIM="$(dirname "$BIN")/58zz-sim"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/58zz-script-e2e.XXXXXX")
FAILURES=0
PIDS=()
export XDG_CONFIG_HOME="$WORK/config"

cleanup() {
    local pid
    for pid in "${PIDS[@]}"; do kill -KILL "$pid" 2>/dev/null; done
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

fail() { echo "FAIL: $*"; FAILURES=$((FAILURES + 1)); }
pass() { echo "ok: $*"; }

# shellcheck source=lib/hex_transfer.bash
source "$SRC/tests/e2e/lib/hex_transfer.bash"

# The run folder: the sample menu and the demo's parameter file (9600 baud).
DIR="$WORK/run"
mkdir -p "$DIR"
cp "$(dirname "$BIN")/demo/58ZZ" "$SRC/demo/COM1DEF" "$DIR/"
make_hex "$DIR/part.hex" 128 16  # 2 KB of data

# Runs the program in the run folder with the arguments given, bounded in time; sets RC,
# and leaves its output in $WORK/out and $WORK/err.
run() {
    (cd "$DIR" && timeout --signal=TERM --kill-after=5 100 "$BIN" "$@" > "$WORK/out" 2> "$WORK/err" < /dev/null)
    RC=$?
}

# True when every data byte of the first file stands at its address in the second, read
# as Intel HEX (CR LF, CR CR LF and a closing Ctrl-Z taken as a download stores them).
same_data() {
    python3 - "$1" "$2" <<'PY'
import sys
def decode(name):
    memory = {}
    for line in open(name, "rb").read().replace(b"\x1a", b"").replace(b"\r", b"").split(b"\n"):
        line = line.strip()
        if not line.startswith(b":"):
            continue
        raw = bytes.fromhex(line[1:].decode())
        if sum(raw) % 256 != 0 or raw[3] != 0:
            continue
        address = raw[1] * 256 + raw[2]
        for i, b in enumerate(raw[4:4 + raw[0]]):
            memory[address + i] = b
    return memory
sent, back = decode(sys.argv[1]), decode(sys.argv[2])
bad = [a for a in sent if back.get(a) != sent[a]]
if not sent or bad:
    print("%d of %d bytes differ, first at %s" % (len(bad), len(sent), hex(bad[0]) if bad else "-"))
    sys.exit(1)
PY
}

no_escapes() {
    if grep -q $'\e' "$WORK/out" "$WORK/err"; then fail "$1: an escape sequence in the headless output"; fi
}

# --- against --simulate: one session, the upload then the download -------------------
cat > "$DIR/round.lua" <<'LUA'
-- The 2716: its buffer of 2 KB makes a short download.
zz.key("F3")
zz.type("1")
assert(zz.expect("ROM%-Typ 2716"), "no 2716")
local up = zz.upload(arg[1], "0000")
print("up", up.ok, up.ended, up.lines)
if not up.ok then os.exit(3) end
local down = zz.download(arg[2])
print("down", down.ok, down.ended)
os.exit(down.ok and 0 or 3)
LUA
printf 'an older file\n' > "$DIR/back.hex"  # overwritten: zz.download answers the question
run --simulate --wait 20 --script round.lua part.hex back.hex
if [ "$RC" = 0 ] && same_data "$DIR/part.hex" "$DIR/back.hex"; then
    pass "--simulate: a scripted upload and download round trip byte for byte"
else
    fail "--simulate round trip: exit $RC: $(cat "$WORK/out" "$WORK/err" | tail -5)"
fi
grep -q "^up	true	normal	129$" "$WORK/out" || fail "--simulate: the upload's result: $(grep '^up' "$WORK/out")"
grep -q "Transfer von part.hex nach 129 Zeilen beendet" "$WORK/out" || fail "--simulate: the window's lines are not on standard output"
no_escapes "--simulate"

# --- a Lua error ----------------------------------------------------------------------
printf 'zz.key("F5")\nlocal n = nil\nprint(n.field)\n' > "$DIR/broken.lua"
run --simulate --script broken.lua
if [ "$RC" = 4 ] && grep -q "broken.lua:3:" "$WORK/err"; then
    pass "a Lua error: exit 4, named with file and line"
else
    fail "a Lua error: exit $RC: $(cat "$WORK/err")"
fi

# --- a headless session ended by a signal before its script ----------------------------
printf 'zz.sleep(60)\n' > "$DIR/sleepy.lua"
(cd "$DIR" && exec timeout --signal=KILL 60 "$BIN" --simulate --script sleepy.lua > "$WORK/out" 2> "$WORK/err" < /dev/null) &
program=$!
for ((i = 0; i < 200; i++)); do grep -q "bereit" "$WORK/out" 2>/dev/null && break; sleep 0.05; done
sleep 0.5
kill -TERM "$(pgrep -P "$program" -x 58zz-pc || echo "$program")" 2>/dev/null
wait "$program"
RC=$?
if [ "$RC" = 4 ] && grep -q "the session ended before the script did" "$WORK/err"; then
    pass "a signal before the script's end: exit 4, not success"
else
    fail "a signal before the script's end: exit $RC: $(cat "$WORK/err")"
fi

# --- a download onto an existing file without --force ---------------------------------
printf 'keep\n' > "$DIR/kept.hex"
run --simulate --download kept.hex
if [ "$RC" = 2 ] && [ "$(cat "$DIR/kept.hex")" = keep ] && grep -q "exists: --force" "$WORK/err"; then
    pass "--download onto an existing file without --force: exit 2, the file untouched"
else
    fail "--download without --force: exit $RC: $(cat "$WORK/err")"
fi

# --- 58zz-sim on a pty: --upload, then --download in a second session -----------------
start_sim() {
    "$SIM" --link "$WORK/sim" > "$WORK/sim.out" 2>&1 &
    SIM_PID=$!
    PIDS+=("$SIM_PID")
    local i
    for ((i = 0; i < 100; i++)); do
        [ -L "$WORK/sim" ] && return 0
        sleep 0.05
    done
    return 1
}
printf 'zz.key("F3") zz.type("1") assert(zz.expect("ROM%%-Typ 2716"))\n' > "$DIR/small.lua"
if start_sim; then
    run "$WORK/sim" --script small.lua
    [ "$RC" = 0 ] || fail "58zz-sim: the 2716 not chosen: exit $RC: $(cat "$WORK/err")"
    run "$WORK/sim" --upload part.hex --offset 0
    up=$RC
    rm -f "$DIR/back.hex"
    run "$WORK/sim" --download back.hex
    if [ "$up" = 0 ] && [ "$RC" = 0 ] && same_data "$DIR/part.hex" "$DIR/back.hex"; then
        pass "58zz-sim on a pty: --upload and --download round trip byte for byte, exit 0"
    else
        fail "58zz-sim round trip: upload exit $up, download exit $RC: $(cat "$WORK/err")"
    fi
    no_escapes "58zz-sim"

    # The line pulled mid-upload: the device goes away a second after its data began.
    make_hex "$DIR/long.hex" 512 16
    (cd "$DIR" && exec timeout --signal=TERM --kill-after=5 100 "$BIN" "$WORK/sim" --upload long.hex \
        > "$WORK/out" 2> "$WORK/err" < /dev/null) &
    program=$!
    for ((i = 0; i < 400; i++)); do
        grep -q "Empfang ab" "$WORK/out" 2>/dev/null && break
        sleep 0.05
    done
    sleep 1
    kill -TERM "$SIM_PID"
    wait "$program"
    RC=$?
    if [ "$RC" = 3 ] && grep -qi "upload long.hex.*\(lost\|gone\|INCOMPLETE\)" "$WORK/err"; then
        pass "a line pulled mid-upload: exit 3, the reason on standard error"
    else
        fail "a line pulled mid-upload: exit $RC: $(cat "$WORK/err")"
    fi
else
    fail "58zz-sim made no link: $(cat "$WORK/sim.out")"
fi

# --- a device that never answers: a pty with nobody behind it -------------------------
python3 -c '
import os, pty, sys, time
master, slave = pty.openpty()
os.symlink(os.ttyname(slave), sys.argv[1])
time.sleep(60)' "$WORK/mute" &
PIDS+=($!)
for ((i = 0; i < 100; i++)); do [ -L "$WORK/mute" ] && break; sleep 0.05; done
start=$SECONDS
run "$WORK/mute" --wait 3 --upload part.hex
took=$((SECONDS - start))
if [ "$RC" = 5 ] && [ "$took" -ge 3 ] && [ "$took" -le 20 ] && grep -q "not ready within 3 s" "$WORK/err"; then
    pass "a device that never answers: exit 5 after --wait"
else
    fail "a device that never answers: exit $RC after $took s: $(cat "$WORK/err")"
fi

[ "$FAILURES" = 0 ] && echo "all passed" || echo "$FAILURES failed"
[ "$FAILURES" = 0 ]
