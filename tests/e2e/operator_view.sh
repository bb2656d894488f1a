# What the operator sees around the DOS screen, on the real program in tmux against
# 58zz-sim on a pty behind a fixed link name: the window title (tmux shows it as
# #{pane_title}) and the status row 26 name the port and follow it from missing at the
# start, through plugged in, pulled and plugged in again; a port pulled in the middle of an
# upload and of a download ends each with the system's message and its line count in the
# window, and "INCOMPLETE" on the status row; the title the shell had comes back at the
# end. A second run starts in a pane too small for the screen: the notice says how to make
# room, keys typed meanwhile only beep (the quit key aside), and once the pane is
# large enough the screen and the status row are back. A third, ended by SIGTERM, puts the
# shell's title back and names the port that never appeared on the shell.
#
# Run as: bash operator_view.sh <path-to-58zz-pc> <source-dir>; 58zz-sim and the sample
# menu (demo/58ZZ) are looked for beside 58zz-pc.
source "$(dirname "$0")/lib/device.bash"

SHELL_TITLE="the shell's own title"

pane_title() { tm display -p '#{pane_title}'; }

# Waits up to the given seconds until the title holds the first text and row 26 matches
# the extended regular expression (the title's text when none is given).
shows() {
    local seconds=$1 title=$2 row=${3:-} i
    # A row too long for the pane names the port by its last name.
    [ -n "$row" ] || row=$(printf '%s' "${title##*/}" | sed 's/[][\.*^$()+?{}|]/\\&/g')
    for ((i = 0; i < seconds * 20; i++)); do
        pane_title | grep -qF -- "$title" && status_row | grep -qE -- "$row" && return 0
        sleep 0.05
    done
    return 1
}

expect_shown() {
    local what=$1 seconds=$2 title=$3 row=${4:-} start=${EPOCHREALTIME/[.,]/}
    if shows "$seconds" "$title" "$row"; then
        pass "$what: title and row 26 show '$title' after $(milliseconds_since "$start") ms"
        return 0
    fi
    fail "$what: title '$(pane_title)', row 26 '$(status_row)'; wanted '$title' ${row:+and /$row/}"
    return 1
}

operator_run() {
    local shown blank

    # --- missing at the start: named with its state at once ---
    cat > "$WORK/titled.sh" <<TITLED
#!/bin/bash
printf '\033]2;%s\007' "$SHELL_TITLE"
sleep 0.2
exec "$PROGRAM" "\$@"
TITLED
    chmod +x "$WORK/titled.sh"
    BIN="$WORK/titled.sh"
    PROGRAM_ARGS="--port $PORT"
    start_program "$DIR" 80 27
    expect_shown "missing at the start" 2 "$PORT: not found, waiting for it" || { show_screen; return; }
    pane_title | grep -qF "58zz-pc" || fail "the title does not name the program: $(pane_title)"
    blank=$(screen_text | sed -n 27p | tr -d ' ')
    [ -z "$blank" ] && pass "row 27 stays blank" || fail "row 27 holds '$blank'"
    PROGRAM_PID=$(program_pid)
    [ -n "$PROGRAM_PID" ] || { fail "the program is not found"; return; }
    echo "$PROGRAM_PID" > "$WORK/program.pid"

    plug first || return
    expect_shown "plugged in" 3 "$PORT 9600 8N1: connected"
    window_ends_with 10 "$STATUS_LINE" "" "*" || { fail "no status line from the device"; show_window; return; }

    pull first TERM
    expect_shown "pulled" 2 "$PORT 9600 8N1: gone, reopening"
    plug second || return
    expect_shown "plugged in again" 3 "$PORT 9600 8N1: connected"
    window_ends_with 10 "$STATUS_LINE" "" "*" || { fail "no status line from the device plugged in again"; show_window; return; }
    status_after_f5 5 || { fail "the device plugged in again does not answer F5"; show_window; return; }

    # --- pulled in the middle of an upload ---
    make_upload "$DIR/up.hex"
    local size
    size=$(stat -c %s "$DIR/up.hex")
    start_upload up.hex 3 || return
    shown=$SHOWN
    expect_shown "during the upload" 2 "uploading" \
        "connected \| Upload up\.hex: [0-9]+ lines, [0-9]+/$size bytes \([0-9]+%\), 0:[0-9]{2}, [0-9]+ B/s"
    pull second TERM
    if window_tail_ends 5 "Keine Verbindung zum 58zz" "Uebertragung von up.hex nach [0-9]+ Zeilen abgebrochen"; then
        pass "pulled during the upload: the window says so, with the line count"
    else
        fail "pulled during the upload: no message in the window"; show_window
    fi
    # An ended transfer beside a long port name: the port is left to the title, and the
    # row keeps the state, the figures and how it ended, to the time and rate.
    expect_shown "after the upload" 3 "$PORT 9600 8N1: gone, reopening" \
        "^gone(, reopening)? \| Up(load)? up\.hex INCOMPLETE, (connection|link) lost: [0-9]+ (lines|ln), .*, [0-9]+:[0-9]{2}(, [0-9]+ B/s)?$"

    # --- pulled in the middle of a download ---
    plug third || return
    expect_shown "plugged in for the download" 3 "$PORT 9600 8N1: connected" "^connected \| Up(load)? up\.hex INCOMPLETE"
    start_download down.hex 10 || return
    shown=$SHOWN
    expect_shown "during the download" 2 "downloading" \
        "connected \| Download down\.hex: [0-9]+ lines, [0-9]+ bytes, 0:[0-9]{2}, [0-9]+ B/s"
    pull third TERM
    if window_tail_ends 5 "Keine Verbindung zum Host" "Abbruch nach [0-9]+ Zeilen\." "Datei geschlossen\." \
        "Datei down\.hex ist unvollstaendig\."; then
        pass "pulled during the download: the window gives the count and says the file is incomplete"
    else
        fail "pulled during the download: not the messages wanted"; show_window
    fi
    expect_shown "after the download" 3 "$PORT 9600 8N1: gone, reopening" \
        "^gone(, reopening)? \| Down(load)? down\.hex INCOMPLETE, (connection|link) lost: [0-9]+ (lines|ln), .*, [0-9]+:[0-9]{2}(, [0-9]+ B/s)?$"
    check_cut_download "pulled during the download" "$DIR/down.hex" "$shown"

    # --- the way out: the shell's title is back ---
    keys M-F10
    local status
    if status=$(wait_for_exit 5); then
        [ "$status" = 0 ] || fail "Alt-F10: exit status $status"
    else
        fail "Alt-F10 did not end the program"; return
    fi
    local i
    for ((i = 0; i < 20; i++)); do
        [ "$(pane_title)" = "$SHELL_TITLE" ] && break
        sleep 0.05
    done
    [ "$(pane_title)" = "$SHELL_TITLE" ] && pass "the shell's title is back after the exit" \
        || fail "after the exit the title is '$(pane_title)', not the shell's"
    # The lines follow the last screen, and may have scrolled; long ones are wrapped.
    local shell
    shell=$(tm capture-pane -p -J -S -100)
    if grep -qF "58zz-pc: at the end, $PORT 9600 8N1: gone, reopening" <<<"$shell" &&
        grep -qF "58zz-pc: the last transfer ended incomplete: Download down.hex INCOMPLETE, connection lost" <<<"$shell"; then
        pass "on the shell after exit: the port gone, the download incomplete"
    else
        fail "on the shell after exit: no word of the port or the incomplete download"
        grep -v '^ *$' <<<"$shell" | tail -5
    fi
}

# Waits up to the given seconds until the window's last lines match the extended regular
# expressions given, one a line.
window_tail_ends() {
    local seconds=$1 i n ok line
    shift
    for ((i = 0; i < seconds * 20; i++)); do
        ok=1
        n=0
        mapfile -t lines < <(window_lines | grep -v '^$' | tail -n $#)
        for line in "$@"; do
            [[ "${lines[$n]:-}" =~ ^$line$ ]] || { ok=0; break; }
            n=$((n + 1))
        done
        ((ok)) && return 0
        sleep 0.05
    done
    return 1
}

too_small_run() {
    # A device is there from the start: the connection wait, which beeps, is over at once.
    BIN=$LAUNCHER
    PROGRAM_ARGS="small --port $PORT"
    start_program "$DIR" 60 20
    if wait_for_text "Terminal too small" 5 && wait_for_text "Make the window larger" 1; then
        pass "too small: the notice says what is needed and how to make room"
    else
        fail "too small: no notice"; show_screen; return
    fi
    local i
    for ((i = 0; i < 100; i++)); do
        pane_title | grep -qF "$PORT 9600 8N1: connected" && break
        sleep 0.05
    done
    pane_title | grep -qF "$PORT 9600 8N1: connected" || { fail "too small: the title does not show the device: $(pane_title)"; return; }
    pass "too small: the title still shows the port's state"
    sleep 0.5
    [ "$(tm display -p '#{window_bell_flag}')" = 0 ] || fail "too small: a beep before any key"
    # A digit, F9 and Esc, a pause, 5 (F5): none of them may reach the device or the system.
    keys 7 F9 Escape 5
    sleep 1
    [ -f "$WORK/status" ] && { fail "too small: a key typed under the notice ended the program"; return; }
    if [ "$(tm display -p '#{window_bell_flag}')" = 1 ]; then
        pass "too small: the keys typed are dropped with a beep"
    else
        fail "too small: no beep for the keys typed"
    fi
    tm resize-window -x 80 -y 26
    if wait_for_text "$STATUS_LINE" 5 && shows 2 "$PORT 9600 8N1: connected"; then
        pass "large enough: the screen and the status row are back"
    else
        fail "large enough: the screen did not come back"; show_screen; return
    fi
    screen_text | grep -qF "Terminal too small" && fail "large enough: the notice is still there"
    window_lines | grep -q "^7" && fail "large enough: the digit typed under the notice reached the device"
    keys Escape q
    if [ "$(wait_for_exit 5)" = 0 ]; then
        pass "Esc q typed on the screen ends the program"
    else
        fail "Esc q did not end the program"; show_screen
    fi
}

# Ended by SIGTERM: the shell's title comes back on that way out too.
never_found_run() {
    BIN="$WORK/titled.sh"
    PROGRAM_ARGS="--port $WORK/absent-port"
    start_program "$DIR" 80 25
    wait_for_text "Keine Verbindung zum 58zz" 8 || { fail "absent port: no connection wait"; show_screen; return; }
    kill -TERM "$(program_pid)"
    [ "$(wait_for_exit 5)" = 143 ] || { fail "absent port: SIGTERM did not end the program with 143"; return; }
    [ "$(pane_title)" = "$SHELL_TITLE" ] && pass "the shell's title is back after SIGTERM" \
        || fail "after SIGTERM the title is '$(pane_title)', not the shell's"
    if wait_for_text "absent-port was never found" 2; then
        pass "a port that never appeared is named on the shell after exit"
    else
        fail "no word on the shell of the port that never appeared"; show_screen
    fi
}

operator_run
too_small_run
never_found_run
finish
