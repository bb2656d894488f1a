# --log on the real program: a device floods the line (a pty of the test's own) with
# random bytes, every value among them; the log ends up holding them byte for byte after
# what the file held before, written within a few seconds of the flood's end while the
# program sits idle, and the terminal loop goes on.
#
# Run as: bash receive_log.sh <path-to-58zz-pc> <source-dir>; e2e_pty_flood is looked for
# beside 58zz-pc.
source "$(dirname "$0")/lib/session.bash"

FLOOD="$(dirname "$BIN")/e2e_pty_flood"
[ -x "$FLOOD" ] || { echo "FAIL: no e2e_pty_flood beside $BIN"; exit 1; }
FLOOD_BYTES=1000000

DIR="$WORK/run"
mkdir -p "$DIR"
make_menu "$DIR"
cp "$SRC/demo/COM1DEF" "$DIR/COM1DEF" || { echo "no demo/COM1DEF in $SRC"; exit 1; }
head -c "$FLOOD_BYTES" /dev/urandom > "$WORK/flood.bin"
printf 'kept\n' > "$WORK/device.log"

"$FLOOD" "$DIR/port" "$WORK/flood.bin" > "$WORK/flood.out" 2>&1 &
FLOOD_PID=$!
eval "session_$(declare -f cleanup)"
cleanup() {
    kill "$FLOOD_PID" 2>/dev/null
    wait "$FLOOD_PID" 2>/dev/null
    session_cleanup
}
for ((i = 0; i < 100; i++)); do
    [ -L "$DIR/port" ] && break
    sleep 0.05
done

PROGRAM_ARGS="--log $WORK/device.log $DIR/port"
start_program "$DIR" 80 25
expected=$((FLOOD_BYTES + 5))
for ((i = 0; i < 600; i++)); do
    grep -q '^sent' "$WORK/flood.out" && [ "$(stat -c %s "$WORK/device.log")" -ge "$expected" ] && break
    sleep 0.1
done
if grep -q '^sent' "$WORK/flood.out"; then
    pass "the device sent $FLOOD_BYTES bytes"
else
    fail "the flood did not get through in 60 s: $(cat "$WORK/flood.out")"; show_screen
fi
size=$(stat -c %s "$WORK/device.log")
[ "$size" = "$expected" ] && pass "the log is written while the program is idle" \
    || fail "the log holds $size bytes, not $expected"

tm send-keys M-F10
status=$(wait_for_exit 5) && [ "$status" = 0 ] && pass "Alt-F10 after the flood" \
    || { fail "Alt-F10 after the flood: status '${status:-none}'"; show_screen; }
if [ "$(head -c 5 "$WORK/device.log")" = kept ] \
    && cmp -s <(tail -c +6 "$WORK/device.log") "$WORK/flood.bin"; then
    pass "the log holds every byte as sent, after what it held"
else
    fail "the log differs from what the device sent: $(cmp <(tail -c +6 "$WORK/device.log") "$WORK/flood.bin" 2>&1)"
fi
check_terminal_restored "after the flood"

finish
