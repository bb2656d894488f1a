# A port that is pulled and plugged in again, on the real program in tmux: the device is
# 58zz-sim behind a fixed link name; ending it takes its pty away, a new one puts a new pty
# behind the same name. The program must neither crash nor end nor spin while the port is
# gone, must open the port again within a few seconds of its return, and must keep what a
# transfer had when the port went: a download ends with "Keine Verbindung zum Host" and
# its file holds what was received and one Ctrl-Z; an upload stops, says so with its line
# count, and its file is closed.
#
# One program run goes through: the connection wait with no port, the device plugged in;
# a pull in the terminal loop (a digit and F1 are held back: a beep, no echo, and the status
# row says which key and why), plugged in again; a pull during a
# download, plugged in again; a pull during an upload, plugged in again; Alt-F10. The CPU
# time of the program is measured while the port is gone and, for comparison, while it is
# idle with the device there.
#
# Run as: bash port_pull.sh <path-to-58zz-pc> <source-dir>; 58zz-sim and the sample menu
# (demo/58ZZ) are looked for beside 58zz-pc.
source "$(dirname "$0")/lib/device.bash"

# Waits until the program has the link's current pty open; prints the milliseconds it took.
wait_for_reopen() {
    local pid=$1 seconds=$2 start=${EPOCHREALTIME/[.,]/} pty i
    pty=$(readlink "$PORT")
    for ((i = 0; i < seconds * 20; i++)); do
        if holds_open "$pid" "$pty"; then
            milliseconds_since "$start"
            return 0
        fi
        sleep 0.05
    done
    return 1
}

# The program is still there: running, not ended.
alive() {
    local what=$1 pid=$2
    if running "$pid" && [ ! -f "$WORK/status" ]; then
        return 0
    fi
    fail "$what: the program has ended (status $(cat "$WORK/status" 2>/dev/null))"
    show_screen
    return 1
}

# Waits up to the given seconds until the window's last lines, joined by '|', match the
# extended regular expression.
window_tail_matches() {
    local seconds=$1 count=$2 pattern=$3 i
    for ((i = 0; i < seconds * 20; i++)); do
        window_lines | tail -n "$count" | paste -sd '|' | grep -qE -- "$pattern" && return 0
        sleep 0.05
    done
    return 1
}

# The device plugged in again is usable: once the program has its pty open, F5 as the
# first key (nothing has read the line since a transfer that lost it stored "no device")
# gets the device's status line and prompt, and a digit then its "?" and prompt.
check_back() {
    local tag=$1 pid=$2 ms
    if ! ms=$(wait_for_reopen "$pid" 8); then
        fail "$tag: the program has not opened the new pty $(readlink "$PORT") within 8 s"
        return 1
    fi
    pass "$tag: the program opens the port again $ms ms after the device is back"
    if ! status_after_f5 5; then
        fail "$tag: F5 as the first key gets no status line from the new device"
        show_window
        return 1
    fi
    keys 7
    # The device's answer begins a line of its own below the echo.
    if window_tail_matches 5 4 '^\*7\|\?\|\|\*$'; then
        pass "$tag: F5 and a digit reach the new device: its status line, then '?'"
    else
        fail "$tag: the digit 7 gets no '?' from the new device"
        show_window
        return 1
    fi
    if status_row | grep -qF "not sent"; then
        fail "$tag: the status row still says a key was not sent: $(status_row)"
    fi
}

run() {
    local pid start ms before shown i

    # --- no port at the start: the connection wait goes on, quietly ---
    PROGRAM_ARGS="--port $PORT"
    start_program "$DIR" 80 26
    if ! wait_for_text "Keine Verbindung zum 58zz" 8; then
        fail "no port: no 'Keine Verbindung zum 58zz'"; show_screen; return
    fi
    pid=$(program_pid)
    [ -n "$pid" ] || { fail "the program is not found"; return; }
    PROGRAM_PID=$pid
    echo "$pid" > "$WORK/program.pid"
    check_idle "no port, connection wait" "$pid"
    alive "no port" "$pid" || return
    plug first || return
    start=${EPOCHREALTIME/[.,]/}
    if window_ends_with 10 "$STATUS_LINE" "" "*"; then
        pass "device plugged in: the connection wait ends, the status line after $(milliseconds_since "$start") ms"
    else
        fail "device plugged in: no status line within 10 s"; show_window; return
    fi
    check_idle "device there, terminal loop idle (for comparison)" "$pid"

    # --- pulled in the terminal loop ---
    pull first TERM
    sleep 0.3
    alive "pulled in the terminal loop" "$pid" || return
    check_idle "port gone, terminal loop" "$pid"
    before=$(window_lines)
    keys 7
    sleep 0.3
    local row
    row=$(status_row)
    if [[ $row == *"7 not sent: DCD, DSR and CTS off"* ]]; then
        pass "port gone: the digit 7 is held back, and the status row says so: $row"
    else
        fail "port gone: the status row does not name the digit held back: $row"
    fi
    keys F1
    sleep 0.3
    row=$(status_row)
    if [ "$(window_lines)" = "$before" ] && [[ $row == *"F1 not sent: DCD, DSR and CTS off"* ]]; then
        pass "port gone: F1 echoes no label, and the status row says it was not sent"
    else
        fail "port gone: F1 changed the window or the status row does not say: $row"; show_window
    fi
    alive "port gone, after a digit" "$pid" || return
    plug second || return
    check_back "plugged in again in the terminal loop" "$pid" || return

    # --- pulled during a download (SIGKILL: the link is left behind, dangling) ---
    start_download down.hex 10 || return
    shown=$SHOWN
    pull second KILL
    expect_download_cut "pulled during a download"
    alive "pulled during a download" "$pid" || return
    holds_open "$pid" "$DIR/down.hex" && fail "download: the file is still open"
    check_cut_download "pulled during a download" "$DIR/down.hex" "$shown"
    plug third || return
    check_back "plugged in again after the download" "$pid" || return

    # --- pulled during an upload ---
    make_upload "$DIR/up.hex"
    start_upload up.hex 3 || return
    shown=$SHOWN
    holds_open "$pid" "$DIR/up.hex" || fail "upload: the file is not open while it is sent"
    pull third TERM
    start=${EPOCHREALTIME/[.,]/}
    for ((i = 0; i < 100; i++)); do
        holds_open "$pid" "$DIR/up.hex" || break
        sleep 0.05
    done
    alive "pulled during an upload" "$pid" || return
    if holds_open "$pid" "$DIR/up.hex"; then
        fail "pulled during an upload: the file is still open after 5 s"; show_window
    else
        pass "pulled during an upload (at line $shown): the upload stops, its file closed after $(milliseconds_since "$start") ms"
    fi
    local text
    if window_lines | grep -qF "Keine Verbindung zum 58zz" &&
        window_lines | grep -qE "Uebertragung von up.hex nach [0-9]+ Zeilen abgebrochen"; then
        pass "pulled during an upload: 'Keine Verbindung zum 58zz' and the abort with its line count"
    else
        fail "pulled during an upload: no word of the loss in the window"; show_window
    fi
    for text in "Transfer von" Timeout Uebertragungsfehler; do
        window_lines | grep -qF "$text" && { fail "pulled during an upload: the window shows '$text'"; show_window; }
    done
    plug fourth || return
    check_back "plugged in again after the upload" "$pid" || return

    # --- the way out ---
    keys M-F10
    local status
    if status=$(wait_for_exit 5); then
        [ "$status" = 0 ] && pass "Alt-F10 ends the program, exit status 0" \
            || fail "Alt-F10: exit status $status"
        check_terminal_restored "after the pulls"
    else
        fail "Alt-F10: the program is still running"; show_screen
    fi
    pull fourth TERM
}
run

echo "took $(milliseconds_since "$STARTED") ms"
finish
