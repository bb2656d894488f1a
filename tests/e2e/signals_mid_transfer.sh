# Signals in the middle of the work, on the real program against 58zz-sim on a pty in
# tmux: SIGTERM, SIGHUP, SIGINT and SIGQUIT during a download end the program with
# 128 + N, the terminal settings exactly as before, the file holding what was received
# (a byte-exact prefix of the device's Intel HEX, ended by one Ctrl-Z) and the port free
# for the next program; SIGTERM during an upload likewise; SIGWINCH shows the size notice
# and then redraws the whole screen; Ctrl-Z is a key, SIGSTOP/SIGCONT leave the screen as
# it was, and SIGTSTP under a job-control shell suspends with the terminal restored and
# resumes with the screen redrawn.
#
# Run as: bash signals_mid_transfer.sh <path-to-58zz-pc> <source-dir>; 58zz-sim and the
# sample menu (demo/58ZZ) are looked for beside 58zz-pc.
source "$(dirname "$0")/lib/device.bash"

end_session() {
    local tag=$1
    stop_process "$(cat "$WORK/sim-$tag.pid" 2>/dev/null)" || fail "$tag: 58zz-sim did not end on SIGTERM"
    rm -f "$PORT"
}

# The device's status line and its prompt: all it has to say, so that nothing of it is
# left to arrive in a download that follows.
connect() {
    local tag=$1
    if ! window_ends_with 8 "$STATUS_LINE" "" "*"; then
        fail "$tag: no status line from the device"
        show_window
        echo "58zz-sim said: $(cat "$WORK/sim-$tag.out" 2>/dev/null)"
        return 1
    fi
}

# The port is free: a second program on the same link opens it and talks to the device.
# It runs in a window of its own in the same tmux server and is ended with SIGTERM.
probe_port() {
    local tag=$1 i text="" pane pid="" status
    rm -f "$WORK/probe-$tag.status"
    tm new-window -d -n probe "cd '$DIR' && '$PROGRAM' --port '$PORT'; echo \$? > '$WORK/probe-$tag.status'; exec sleep 60"
    pane=$(tm list-panes -t probe -F '#{pane_pid}' 2>/dev/null | head -n 1)
    for ((i = 0; i < 200; i++)); do
        text=$(tm capture-pane -p -t probe 2>/dev/null)
        [ -z "$pid" ] && pid=$(pgrep -s "$pane" -x 58zz-pc | head -n 1) && echo "$pid" > "$WORK/probe-$tag.pid"
        if grep -qF "$STATUS_LINE" <<< "$text" || grep -qF "in use" <<< "$text" \
            || [ -f "$WORK/probe-$tag.status" ]; then
            break
        fi
        sleep 0.05
    done
    if grep -qF "in use" <<< "$text" || ! grep -qF "$STATUS_LINE" <<< "$text"; then
        fail "$tag: a second 58zz-pc --port on the link does not get the device:"
        printf '%s\n' "$text" | grep -v '^$' | head -n 12
    else
        pass "$tag: the port is free: a second 58zz-pc opens it and gets the device's status line"
    fi
    [ -n "$pid" ] && running "$pid" && kill -TERM "$pid"
    for ((i = 0; i < 100; i++)); do [ -f "$WORK/probe-$tag.status" ] && break; sleep 0.05; done
    status=$(cat "$WORK/probe-$tag.status" 2>/dev/null)
    [ "$status" = 143 ] \
        || fail "$tag: the second program ended with status '${status:-none}' on SIGTERM"
    tm kill-window -t probe 2>/dev/null
}

# Ends the program by the signal and checks status and terminal settings. Returns 1 when
# it did not end.
expect_signal_end() {
    local name=$1 signal=$2 pid=$3 status expected
    expected=$((128 + $(kill -l "$signal")))
    if ! status=$(wait_for_exit 5); then
        fail "$name: still running 5 s after SIG$signal (state $(process_state "$pid"))"
        show_screen
        return 1
    fi
    [ "$status" = "$expected" ] && pass "$name: exit status $status" \
        || fail "$name: exit status $status, expected $expected"
    check_terminal_restored "$name"
}

# Connects the session's program to the device and finds it: PROGRAM_PID, written down for
# the cleanup. When either fails, the failure is reported and the session ended.
attach_program() {
    local tag=$1 name=$2
    connect "$tag" || { end_session "$tag"; return 1; }
    PROGRAM_PID=$(program_pid)
    [ -n "$PROGRAM_PID" ] || { fail "$name: the program is not found"; end_session "$tag"; return 1; }
    echo "$PROGRAM_PID" > "$WORK/program-$tag.pid"
}

# --- (a) a signal during a download ---
download_case() {
    local signal=$1 tag name file pid shown start
    tag=download-$signal
    name="SIG$signal during a download"
    file="$DIR/$tag.hex"
    start_session "$tag"
    attach_program "$tag" "$name" || return
    pid=$PROGRAM_PID
    keys S-F10
    window_shows 15 "$DOWNLOAD_PROMPT" || { fail "$name: no download prompt"; show_window; end_session "$tag"; return; }
    keys -l "$tag.hex"
    keys Enter
    start=${EPOCHREALTIME/[.,]/}
    if ! shown=$(wait_for_counter 15 8); then
        fail "$name: the line counter shows $shown after 8 s"; show_window
        end_session "$tag"; return
    fi
    kill -s "$signal" "$pid"
    if expect_signal_end "$name" "$signal" "$pid"; then
        echo "   ($name: sent $(milliseconds_since "$start") ms after Enter)"
        check_cut_download "$name" "$file" "$shown"
        probe_port "$tag"
    fi
    end_session "$tag"
}

for signal in TERM HUP INT QUIT; do
    download_case "$signal"
done

# --- the terminal closed during a download: the kernel's SIGHUP, the terminal gone ---
# The program runs in a second window, the device beside it as a job of the tmux server
# (the pane's hang-up must not reach it); closing the window hangs up its terminal.
hangup_case() {
    local tag=hangup name="terminal closed during a download" pid shown i
    new_server 80 25 "exec sleep 120"
    # The job ends with status 0: tmux shows a failed job's status in the pane.
    tm run-shell -b "'$SIM' --link '$PORT' > '$WORK/sim-$tag.out' 2>&1 & echo \$! > '$WORK/sim-$tag.pid'; wait; exit 0"
    for ((i = 0; i < 100; i++)); do [ -L "$PORT" ] && [ -s "$WORK/sim-$tag.pid" ] && break; sleep 0.05; done
    tm new-window -n program "cd '$DIR' && exec '$PROGRAM' --port '$PORT'"
    connect "$tag" || { end_session "$tag"; return; }
    pid=$(tm list-panes -t program -F '#{pane_pid}' | head -n 1)
    echo "$pid" > "$WORK/program-$tag.pid"
    keys S-F10
    window_shows 15 "$DOWNLOAD_PROMPT" || { fail "$name: no download prompt"; show_window; end_session "$tag"; return; }
    keys -l "$tag.hex"
    keys Enter
    if ! shown=$(wait_for_counter 15 8); then
        fail "$name: the line counter shows $shown after 8 s"; show_window
        end_session "$tag"; return
    fi
    tm kill-window -t program
    for ((i = 0; i < 100; i++)); do running "$pid" || break; sleep 0.05; done
    if running "$pid"; then
        fail "$name: the program still runs 5 s after its terminal closed"
        kill -TERM "$pid"
    else
        pass "$name: the program ends"
        check_cut_download "$name" "$DIR/$tag.hex" "$shown"
        probe_port "$tag"
    fi
    end_session "$tag"
}
hangup_case

# --- (b), (c), (d): one session for the screen cases, then an upload broken off ---
screen_session() {
    local tag=screen pid before state i
    start_session "$tag"
    attach_program "$tag" "$tag" || return
    pid=$PROGRAM_PID
    sleep 0.3
    before=$(screen_text)

    # SIGWINCH: smaller than 80 x 25 shows the notice, back to size the whole screen.
    tm resize-window -x 70 -y 20
    if wait_for_text "Terminal too small: 80 x 25 needed" 5; then
        pass "SIGWINCH to 70 x 20: 'Terminal too small: 80 x 25 needed'"
    else
        fail "SIGWINCH to 70 x 20: no size notice"; show_screen
    fi
    tm resize-window -x 80 -y 25
    for ((i = 0; i < 100; i++)); do [ "$(screen_text)" = "$before" ] && break; sleep 0.05; done
    if [ "$(screen_text)" = "$before" ]; then
        pass "SIGWINCH back to 80 x 25: the whole screen is drawn again, menu rows included"
    else
        fail "SIGWINCH back to 80 x 25: the screen is not as before"
        diff <(printf '%s\n' "$before") <(screen_text) | head -n 20
    fi

    # Ctrl-Z in raw mode is the byte 1Ah, a key: it neither stops the program nor goes to
    # the device (not a hexadecimal digit).
    keys C-z
    sleep 0.4
    state=$(process_state "$pid")
    if [ "$state" != T ] && [ "$(screen_text)" = "$before" ]; then
        pass "Ctrl-Z is a key: the program runs on (state $state), nothing reaches the device or the screen"
    else
        fail "Ctrl-Z: state $state, screen changed:"; diff <(printf '%s\n' "$before") <(screen_text) | head -n 10
    fi

    # SIGSTOP and SIGCONT from outside: nothing is drawn meanwhile, the screen stays, and
    # the program answers keys afterwards.
    kill -STOP "$pid"
    for ((i = 0; i < 40; i++)); do [ "$(process_state "$pid")" = T ] && break; sleep 0.05; done
    [ "$(process_state "$pid")" = T ] || fail "SIGSTOP: the program did not stop"
    kill -CONT "$pid"
    sleep 0.3
    if [ "$(process_state "$pid")" != T ] && [ "$(screen_text)" = "$before" ]; then
        pass "SIGSTOP, SIGCONT: the screen as it was"
    else
        fail "SIGSTOP, SIGCONT: state $(process_state "$pid"), screen changed"; show_screen
    fi

    # SIGTSTP where the shell has no job control (the pane's process group has no parent
    # in the session to be stopped for): the program goes on, the screen as it was.
    kill -TSTP "$pid"
    sleep 0.4
    if [ "$(process_state "$pid")" != T ] && [ "$(screen_text)" = "$before" ]; then
        pass "SIGTSTP without job control: the program runs on, the screen as it was"
    else
        fail "SIGTSTP without job control: state $(process_state "$pid"), screen changed"; show_screen
    fi
    keys F3
    # The whole list and the prompt after it, before the digit: a digit typed while the
    # device is still sending is echoed into the middle of its line.
    if window_shows 5 "6=27512" && sleep 0.2; then
        pass "after SIGWINCH, Ctrl-Z, SIGSTOP/SIGCONT, SIGTSTP: F3 still reaches the device"
    else
        fail "after the signals F3 gets no answer from the device"; show_window
    fi
    keys 3
    window_ends_with 5 "*3" "ROM-Typ 2764  Puffer 8 KB" "" "*" || { fail "3: the device did not choose the 2764"; show_window; }

    # (b) SIGTERM during an upload, after the 5 s pause, while the lines go out.
    local name="SIGTERM during an upload" shown
    make_upload "$DIR/up.hex"
    keys S-F9
    window_shows 15 "$UPLOAD_PROMPT" || { fail "$name: no prompt"; show_window; end_session "$tag"; return; }
    keys -l up.hex
    keys Enter
    window_shows 15 "Offset :" || { fail "$name: no offset prompt"; show_window; end_session "$tag"; return; }
    keys Enter
    if ! shown=$(wait_for_counter 5 12); then
        fail "$name: the line counter shows $shown after 12 s"; show_window
        end_session "$tag"; return
    fi
    kill -TERM "$pid"
    if expect_signal_end "$name" TERM "$pid"; then
        echo "   ($name: sent at line $shown of 129)"
        probe_port upload
    fi
    end_session "$tag"
}
screen_session

# --- (d) SIGTSTP under a job-control shell, as from an interactive shell ---
# The pane runs a shell with job control: the program is a job of its own in the
# foreground. When it stops, the shell notes the terminal settings, then waits for the
# go of this test and brings the job back with fg.
tstp_session() {
    local tag=tstp pid before state i status
    cat > "$WORK/jobs.sh" <<JOBS
#!/bin/bash
set -m
cd "$DIR" || exit 99
stty -g > "$WORK/stty.before"
"$LAUNCHER" $tag --port "$PORT"
echo \$? > "$WORK/stop.status"
stty -g > "$WORK/stty.stopped"
# Until the go, or until the test is gone without one (a failed check, a kill).
while [ ! -e "$WORK/go" ] && [ -d "$WORK" ]; do sleep 0.05; done
fg > /dev/null
echo \$? > "$WORK/status.tmp"
mv "$WORK/status.tmp" "$WORK/status"
exec sleep 60
JOBS
    chmod +x "$WORK/jobs.sh"
    rm -f "$WORK/status" "$WORK/stop.status" "$WORK/stty.before" "$WORK/stty.stopped" "$WORK/go"
    new_server 80 25 "$WORK/jobs.sh"
    attach_program "$tag" "$tag" || return
    pid=$PROGRAM_PID
    sleep 0.3
    before=$(screen_text)
    kill -TSTP "$pid"
    for ((i = 0; i < 100; i++)); do [ -f "$WORK/stop.status" ] && break; sleep 0.05; done
    state=$(process_state "$pid")
    status=$(cat "$WORK/stop.status" 2>/dev/null)
    sleep 0.1
    if [ "$state" = T ] && [ "$status" = 148 ]; then
        pass "SIGTSTP under job control: the program stops, the shell sees status $status"
    else
        fail "SIGTSTP under job control: state $state, the shell saw status '${status:-none}'"
    fi
    if [ -s "$WORK/stty.before" ] && cmp -s "$WORK/stty.before" "$WORK/stty.stopped"; then
        pass "SIGTSTP: while it is stopped the shell has its terminal settings back"
    else
        fail "SIGTSTP: while stopped the terminal is left as $(cat "$WORK/stty.stopped" 2>/dev/null), not $(cat "$WORK/stty.before" 2>/dev/null)"
    fi
    if screen_text | grep -qF "$STATUS_LINE"; then
        fail "SIGTSTP: the program's screen is still up while it is stopped"
    else
        pass "SIGTSTP: the program's screen is put away while it is stopped"
    fi
    touch "$WORK/go"
    for ((i = 0; i < 100; i++)); do [ "$(screen_text)" = "$before" ] && break; sleep 0.05; done
    if [ "$(process_state "$pid")" != T ] && [ "$(screen_text)" = "$before" ]; then
        pass "fg: the program runs again and the whole screen is drawn again"
    else
        fail "fg: state $(process_state "$pid"), the screen not as before:"
        diff <(printf '%s\n' "$before") <(screen_text) | head -n 20
    fi
    keys F3
    window_shows 5 "ROM-Typ  1=2716" && pass "fg: F3 reaches the device" \
        || { fail "fg: F3 gets no answer"; show_window; }
    # No check of the terminal settings after the end here: a job-control shell puts back
    # the settings it noted at the stop after a job that a signal ended.
    kill -TERM "$pid"
    status=$(wait_for_exit 5) && [ "$status" = 143 ] || fail "after fg: SIGTERM gives status '${status:-none}'"
    end_session "$tag"
}
tstp_session

echo "took $(milliseconds_since "$STARTED") ms"
finish
