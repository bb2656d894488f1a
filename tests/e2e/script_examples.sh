# The shipped example scripts against --simulate: program.lua programs the simulated part
# from a file, reads it back and compares (exit 0); read.lua reads the part into a file.
#
# Run as: bash script_examples.sh <path-to-58zz-pc> <source-dir>

set -u

BIN=$(readlink -f "${1:?path to 58zz-pc}")
SRC=$(readlink -f "${2:?source directory}")
WORK=$(mktemp -d "${TMPDIR:-/tmp}/58zz-examples-e2e.XXXXXX")
FAILURES=0
export XDG_CONFIG_HOME="$WORK/config"
trap 'rm -rf "$WORK"' EXIT
trap 'exit 143' TERM HUP INT

fail() { echo "FAIL: $*"; FAILURES=$((FAILURES + 1)); }
pass() { echo "ok: $*"; }

# shellcheck source=lib/hex_transfer.bash
source "$SRC/tests/e2e/lib/hex_transfer.bash"
cp "$(dirname "$BIN")/demo/58ZZ" "$SRC/demo/COM1DEF" "$WORK/"
make_hex "$WORK/part.hex" 64 16

run() {
    (cd "$WORK" && timeout --signal=TERM --kill-after=5 100 "$BIN" --simulate "$@" > "$WORK/out" 2> "$WORK/err" < /dev/null)
    RC=$?
}

run --script "$SRC/examples/program.lua" part.hex
if [ "$RC" = 0 ] && grep -q "compared 1024 bytes: 0 differ" "$WORK/out" && grep -q "program: Programmieren o.k." "$WORK/out"; then
    pass "program.lua: programmed, read back and compared, exit 0"
else
    fail "program.lua: exit $RC: $(tail -5 "$WORK/out") $(cat "$WORK/err")"
fi

run --script "$SRC/examples/read.lua" chip.hex
if [ "$RC" = 0 ] && [ -s "$WORK/chip.hex" ] && grep -q "read chip.hex: .* normal" "$WORK/out"; then
    pass "read.lua: the part read into the file named, exit 0"
else
    fail "read.lua: exit $RC: $(tail -5 "$WORK/out") $(cat "$WORK/err")"
fi

[ "$FAILURES" = 0 ] && echo "all passed" || echo "$FAILURES failed"
[ "$FAILURES" = 0 ]
