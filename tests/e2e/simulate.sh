# --simulate at the line settings of the parameter file: the built-in device takes the
# speed, word length, parity and stop bits the program sets, so its status line and prompt
# reach the program at the defaults' 300 baud, at the demo's 9600 and at 2400 7E2, and an
# Esc from the program (F5) reaches the device and brings them again. 58zz-sim on a pty
# keeps its own speed instead: a program at another one does not get through.
#
# Run as: bash simulate.sh <path-to-58zz-pc> <source-dir>
source "$(dirname "$0")/lib/device.bash"

PROGRAM_ARGS="--simulate"

# name, then the parameter file's first values (baud rate in hex, parity, data bits, stop
# bits) in place of the demo's "2580 N 8    1".
cases=(
    "300 8N1|12c N 8    1"
    "9600 8N1|2580 N 8    1"
    "2400 7E2|960 E 7    2"
)
for row in "${cases[@]}"; do
    name=${row%%|*}
    header=${row#*|}
    sed "1s/^2580 N 8    1 /$header /" "$SRC/demo/COM1DEF" > "$DIR/COM1DEF"
    if ! head -c 20 "$DIR/COM1DEF" | grep -qF "$header "; then
        fail "$name: the demo's COM1DEF does not start as expected"
        continue
    fi
    start_program "$DIR" 80 25
    # 40 characters of status line at 300 baud take 1.5 s.
    if window_ends_with 10 "$STATUS_LINE" "" "*"; then
        pass "$name: the device's status line and prompt"
    else
        fail "$name: no status line and prompt from the simulated device"
        show_window
        continue
    fi
    keys F5
    if window_ends_with 10 "$STATUS_LINE" "" "*" "$STATUS_LINE" "" "*"; then
        pass "$name: an Esc from the program reaches the device"
    else
        fail "$name: no answer to the Esc (F5)"
        show_window
    fi
    keys M-F10
    if status=$(wait_for_exit 5); then
        [ "$status" = 0 ] || fail "$name: exit status $status"
    else
        fail "$name: Alt-F10 did not end the program"
    fi
done

# 58zz-sim keeps its fixed speed (9600 unless told): a program at the same speed gets the
# prompt, one at 300 baud only what a mismatched line gives, never the status line.
for row in "9600 against 58zz-sim at 9600|2580 N 8    1|yes" "300 against 58zz-sim at 9600|12c N 8    1|no"; do
    IFS='|' read -r name header answers <<<"$row"
    sed "1s/^2580 N 8    1 /$header /" "$SRC/demo/COM1DEF" > "$DIR/COM1DEF"
    tag=${header%% *}
    start_session "$tag"
    if [ "$answers" = yes ]; then
        window_ends_with 10 "$STATUS_LINE" "" "*" && pass "$name: the device's prompt" \
            || { fail "$name: no prompt"; show_window; }
    else
        # The device's status line takes 40 ms at 9600 baud; two seconds are plenty.
        keys F5
        if window_shows 2 "$STATUS_LINE" || window_ends_with 1 "*"; then
            fail "$name: the device's answer came through a mismatched line"
            show_window
        else
            pass "$name: no status line, no prompt"
        fi
    fi
    keys M-F10
    wait_for_exit 5 > /dev/null || fail "$name: Alt-F10 did not end the program"
    stop_process "$(cat "$WORK/sim-$tag.pid" 2>/dev/null)" || fail "$name: 58zz-sim did not end"
done

finish
