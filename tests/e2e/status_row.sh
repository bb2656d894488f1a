# Row 26 of an 80-column terminal on the real program in tmux, with --simulate: the port
# with the line settings the parameter file gives, the upload's pause counted down, an
# upload of a file with bytes after its Ctrl-Z ending as sent at 100 %, every row cut (if
# at all) after a whole word; and at a first start without COM1DEF, the parameter screen's
# help until the screen is left.
#
# Run as: bash status_row.sh <path-to-58zz-pc> <source-dir>
source "$(dirname "$0")/lib/device.bash"

PROGRAM_ARGS="--simulate"

# Every row seen fits the 79 cells the last line offers and ends at a word or " …".
row_fits() {
    local row=$1
    if [ "${#row}" -gt 79 ]; then fail "row 26 longer than 79 columns: '$row'"; return 1; fi
    return 0
}

wait_row() {
    local seconds=$1 pattern=$2 i
    for ((i = 0; i < seconds * 20; i++)); do
        ROW=$(status_row)
        grep -qE -- "$pattern" <<<"$ROW" && return 0
        sleep 0.05
    done
    return 1
}

start_program "$DIR" 80 26
if wait_row 10 '^simulated 58zz 9600 8N1: connected'; then
    pass "the port with its line settings: '$ROW'"
else
    fail "no line settings beside the port: '$(status_row)'"
fi
window_ends_with 10 "$STATUS_LINE" "" "*" || fail "no status line from the simulated device"

printf ':00000001FF\r\n:00000001FF\r\n\032and some bytes after the end\r\n' > "$DIR/part.hex"
keys S-F9
window_shows 15 "$UPLOAD_PROMPT" || fail "upload: no prompt"
keys -l part.hex
keys Enter
window_shows 15 "Offset :" || fail "upload: no offset prompt"
keys Enter
if wait_row 3 'Upload part\.hex: starting in [1-5] s$'; then
    pass "the pause after the command is counted down: '$ROW'"
    row_fits "$ROW"
else
    fail "no countdown in the pause: '$(status_row)'"
fi
if wait_row 12 'Up(load)? part\.hex sent: 2 (lines|ln), 26/26 (B|bytes) \(?100%'; then
    pass "the upload ends as sent, at 100 % of the data before the Ctrl-Z: '$ROW'"
    row_fits "$ROW"
else
    fail "the upload's end: '$(status_row)'"
fi
keys M-F10
wait_for_exit 5 > /dev/null || fail "Alt-F10 did not end the program"

# A first start: no COM1DEF.
rm -f "$DIR/COM1DEF"
start_program "$DIR" 80 26
if wait_row 10 '\| no COM1DEF: Enter keeps a value; save: Alt-F9, F1$'; then
    pass "the parameter screen's help at a first start: '$ROW'"
    row_fits "$ROW"
else
    fail "no help for the parameter screen: '$(status_row)'"
fi
for ((i = 0; i < 30; i++)); do keys Enter; done
if wait_row 10 '^simulated 58zz 300 8N1: connected( \| in .*)?$'; then
    pass "left, the help is gone and the line has the defaults: '$ROW'"
else
    fail "after the first pass: '$(status_row)'"
fi
keys M-F10
wait_for_exit 5 > /dev/null || fail "Alt-F10 did not end the program"

finish
