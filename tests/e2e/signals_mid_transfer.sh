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
source "$(dirname "$0")/lib/session.bash"

PROGRAM=$BIN
SIM="$(dirname "$PROGRAM")/58zz-sim"
DIR="$WORK/run"
PORT="$DIR/port"
STARTED=${EPOCHREALTIME/[.,]/}

# The simulated device and the programs run in panes, not as children of this script: the
# cleanup stops any that are left by the process ids written down, before the session's
# own cleanup ends the tmux server and removes the work folder.
eval "session_$(declare -f cleanup)"
cleanup() {
    local file
    for file in "$WORK"/sim-*.pid "$WORK"/probe-*.pid "$WORK"/program-*.pid; do
        [ -f "$file" ] && stop_process "$(cat "$file")"
    done
    rm -f "$PORT"
    session_cleanup
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$SOCKET_BASE"-*
}
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# True while the process runs (a zombie does not count).
running() {
    local state
    state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

# The process state letter (S, R, T, ...), or nothing once it has gone.
process_state() { awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null; }

# True when the process is one of this test's: 58zz-sim or 58zz-pc on this test's link.
ours() {
    local comm
    comm=$(cat "/proc/$1/comm" 2>/dev/null)
    { [ "$comm" = 58zz-sim ] || [ "$comm" = 58zz-pc ]; } && tr '\0' '\n' < "/proc/$1/cmdline" 2>/dev/null | grep -qxF "$PORT"
}

# Ends one of the processes this test started, by id: SIGCONT (it may be stopped),
# SIGTERM, SIGKILL after a second.
stop_process() {
    local pid=$1 i
    [ -n "$pid" ] && ours "$pid" || return 0
    running "$pid" || return 0
    kill -CONT "$pid" 2>/dev/null
    kill -TERM "$pid" 2>/dev/null
    for ((i = 0; i < 20; i++)); do
        running "$pid" || return 0
        sleep 0.05
    done
    kill -KILL "$pid" 2>/dev/null
    return 1
}

if [ ! -x "$SIM" ]; then
    echo "FAIL: no 58zz-sim beside $PROGRAM"
    exit 1
fi
mkdir -p "$DIR"
if [ -f "$(dirname "$PROGRAM")/demo/58ZZ" ]; then
    cp "$(dirname "$PROGRAM")/demo/58ZZ" "$DIR/58ZZ"
else
    make_menu "$DIR"
fi
cp "$SRC/demo/COM1DEF" "$DIR/COM1DEF" || { echo "FAIL: no demo/COM1DEF in $SRC"; exit 1; }

# The launcher that the pane runs: it puts the device on a pty of its own (the tmux server
# may see other ptys than this shell does), waits for the link and becomes the program.
cat > "$WORK/launch.sh" <<LAUNCH
#!/bin/bash
tag=\$1
shift
"$SIM" --link "$PORT" > "$WORK/sim-\$tag.out" 2>&1 &
echo \$! > "$WORK/sim-\$tag.pid"
for ((i = 0; i < 100; i++)); do [ -L "$PORT" ] && break; sleep 0.05; done
exec "$PROGRAM" "\$@"
LAUNCH
chmod +x "$WORK/launch.sh"

start_session() {
    local tag=$1
    BIN="$WORK/launch.sh"
    PROGRAM_ARGS="$tag --port $PORT"
    start_program "$DIR" 80 25
}

end_session() {
    local tag=$1
    stop_process "$(cat "$WORK/sim-$tag.pid" 2>/dev/null)" || fail "$tag: 58zz-sim did not end on SIGTERM"
    rm -f "$PORT"
}

keys() { tm send-keys "$@"; }

milliseconds_since() { echo $(((${EPOCHREALTIME/[.,]/} - $1) / 1000)); }

# The message window: rows 2 to 11, columns 4 to 75, trailing blanks taken off.
window_lines() {
    local line
    screen_text | sed -n '2,11p' | while IFS= read -r line; do
        line=${line:3:72}
        printf '%s\n' "${line%"${line##*[! ]}"}"
    done
}

window_shows() {
    local seconds=$1 text=$2 i
    for ((i = 0; i < seconds * 20; i++)); do
        window_lines | grep -qF -- "$text" && return 0
        sleep 0.05
    done
    return 1
}

# Waits up to the given seconds until the window's last lines are the lines given.
window_ends_with() {
    local seconds=$1 expected actual i
    shift
    expected=$(printf '%s\n' "$@")
    for ((i = 0; i < seconds * 20; i++)); do
        actual=$(window_lines | tail -n $#)
        [ "$actual" = "$expected" ] && return 0
        sleep 0.05
    done
    return 1
}

show_window() {
    echo "--- message window ---"
    window_lines | sed 's/^/|/'
    echo "----------------------"
}

STATUS_LINE="58zz bereit  ROM-Typ 2764  Puffer 8 KB"
DOWNLOAD_PROMPT="Unter welchem Namen sollen die Daten gespeichert werden ? :"
UPLOAD_PROMPT="Welche Datei soll gesendet werden ? :"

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

# The line counter of a transfer, at column 13 of row 11.
transfer_counter() {
    local line
    line=$(screen_text | sed -n 11p)
    line=${line:12:4}
    line=${line// /}
    [[ $line =~ ^[0-9]+$ ]] && echo "$line" || echo 0
}

# Waits until the transfer's counter shows at least the count; prints what it shows.
wait_for_counter() {
    local least=$1 seconds=$2 i count=0
    for ((i = 0; i < seconds * 20; i++)); do
        count=$(transfer_counter)
        ((count >= least)) && break
        sleep 0.05
    done
    echo "$count"
    ((count >= least))
}

# What the device sends for S8 with its buffer erased (all FF): the 2764's 8 KB as data
# records of 16 bytes from address 0 and the end record, each line ended by CR LF; here as
# DOS text mode stores it, every LF as CR LF.
awk 'BEGIN {
    for (a = 0; a < 8192; a += 16) {
        sum = 16 + int(a / 256) + a % 256 + 16 * 255
        printf ":10%04X00", a
        for (i = 0; i < 16; i++) printf "FF"
        printf "%02X\r\r\n", (256 - sum % 256) % 256
    }
    printf ":00000001FF\r\r\n"
}' > "$WORK/expected.dos"

# Checks a download cut short: one Ctrl-Z at the end and nowhere else; before it a
# byte-exact prefix of what the device sends, as text mode stores it; its complete lines
# valid Intel HEX data records with consecutive addresses from 0, the cut line a prefix
# of a record; and at least as many device lines as the counter had shown.
check_cut_download() {
    local name=$1 file=$2 shown=$3 size body="$WORK/down.body" received lf cr verdict cut
    if [ ! -f "$file" ]; then
        fail "$name: no download file"
        return 1
    fi
    size=$(stat -c %s "$file")
    if [ "$size" -eq 0 ] || [ "$(tail -c 1 "$file" | od -An -tx1 | tr -d ' ')" != 1a ] \
        || [ "$(tr -cd '\032' < "$file" | wc -c)" -ne 1 ]; then
        fail "$name: the file ($size bytes) does not end with one Ctrl-Z, or holds another"
        tail -c 64 "$file" | od -c | tail -n 5
        return 1
    fi
    head -c -1 "$file" > "$body"
    received=$((size - 1))
    if [ "$received" -gt "$(stat -c %s "$WORK/expected.dos")" ] \
        || ! cmp -s -n "$received" "$body" "$WORK/expected.dos"; then
        fail "$name: the $received bytes stored are not what the device sent:"
        cmp -n "$received" "$body" "$WORK/expected.dos"
        return 1
    fi
    cut=1
    [ "$(tail -c 1 "$body" | od -An -tx1 | tr -d ' ')" = 0a ] && cut=0
    verdict=$(LC_ALL=C awk -v cut="$cut" 'BEGIN { hex = "0123456789ABCDEF" }
        function byte(s, i) { return (index(hex, substr(s, i, 1)) - 1) * 16 + index(hex, substr(s, i + 1, 1)) - 1 }
        { lines[NR] = $0; last = NR }
        END {
            complete = cut ? last - 1 : last
            for (n = 1; n <= complete; n++) {
                l = lines[n]
                if (l !~ /^:[0-9A-F]+\r\r$/) { print "line " n " is not a record: " l; exit }
                l = substr(l, 1, length(l) - 2)
                if (length(l) != 11 + 2 * byte(l, 2)) { print "line " n ": wrong length"; exit }
                sum = 0
                for (i = 2; i < length(l); i += 2) sum += byte(l, i)
                if (sum % 256 != 0) { print "line " n ": wrong checksum"; exit }
                if (byte(l, 8) != 0 || byte(l, 4) * 256 + byte(l, 6) != (n - 1) * 16) {
                    print "line " n ": not the data record of address " (n - 1) * 16; exit
                }
            }
            if (cut && lines[last] !~ /^(:[0-9A-F]*)?\r?\r?$/) { print "the cut line is no record: " lines[last]; exit }
            print "ok " complete
        }' "$body")
    if [ "${verdict%% *}" != ok ]; then
        fail "$name: not Intel HEX up to the cut: $verdict"
        return 1
    fi
    # Each device line brings a CR; text mode adds one more before each LF.
    cr=$(tr -cd '\r' < "$body" | wc -c)
    lf=$(tr -cd '\n' < "$body" | wc -c)
    if ((cr - lf < shown)); then
        fail "$name: the file holds $((cr - lf)) device lines, the counter had shown $shown"
        return 1
    fi
    pass "$name: the file holds $received bytes ($((cr - lf)) lines, ${verdict#ok } complete records, counter showed $shown): a byte-exact prefix of the device's data, one Ctrl-Z after it"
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
        [ -z "$pid" ] && pid=$(pgrep -P "$pane" -x 58zz-pc | head -n 1) && echo "$pid" > "$WORK/probe-$tag.pid"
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

# --- (a) a signal during a download ---
download_case() {
    local signal=$1 tag name file pid shown start
    tag=download-$signal
    name="SIG$signal during a download"
    file="$DIR/$tag.hex"
    start_session "$tag"
    connect "$tag" || { end_session "$tag"; return; }
    pid=$(program_pid)
    [ -n "$pid" ] || { fail "$name: the program is not found"; end_session "$tag"; return; }
    echo "$pid" > "$WORK/program-$tag.pid"
    keys S-F10
    window_shows 5 "$DOWNLOAD_PROMPT" || { fail "$name: no download prompt"; show_window; end_session "$tag"; return; }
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
    tm kill-server 2>/dev/null
    RUNS=$((RUNS + 1))
    SOCKET="$SOCKET_BASE-$RUNS"
    tm -f /dev/null new-session -d -x 80 -y 25 "exec sleep 120"
    # The job ends with status 0: tmux shows a failed job's status in the pane.
    tm run-shell -b "'$SIM' --link '$PORT' > '$WORK/sim-$tag.out' 2>&1 & echo \$! > '$WORK/sim-$tag.pid'; wait; exit 0"
    for ((i = 0; i < 100; i++)); do [ -L "$PORT" ] && [ -s "$WORK/sim-$tag.pid" ] && break; sleep 0.05; done
    tm new-window -n program "cd '$DIR' && exec '$PROGRAM' --port '$PORT'"
    connect "$tag" || { end_session "$tag"; return; }
    pid=$(tm list-panes -t program -F '#{pane_pid}' | head -n 1)
    echo "$pid" > "$WORK/program-$tag.pid"
    keys S-F10
    window_shows 5 "$DOWNLOAD_PROMPT" || { fail "$name: no download prompt"; show_window; end_session "$tag"; return; }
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

# A file that takes some seconds to send: 128 Intel HEX records of 32 bytes.
make_upload() {
    local file=$1 r i line sum
    : > "$file"
    for ((r = 0; r < 128; r++)); do
        printf -v line ':20%04X00' $((r * 32))
        sum=$((32 + ((r * 32) >> 8) + ((r * 32) & 255)))
        for ((i = 0; i < 32; i++)); do
            printf -v line '%s%02X' "$line" $(((r + i) & 255))
            sum=$((sum + ((r + i) & 255)))
        done
        printf '%s%02X\r\n' "$line" $(((256 - sum % 256) % 256)) >> "$file"
    done
    printf ':00000001FF\r\n' >> "$file"
}

screen_session() {
    local tag=screen pid before state i
    start_session "$tag"
    connect "$tag" || { end_session "$tag"; return; }
    pid=$(program_pid)
    [ -n "$pid" ] || { fail "$tag: the program is not found"; end_session "$tag"; return; }
    echo "$pid" > "$WORK/program-$tag.pid"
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
    window_shows 5 "*3 ROM-Typ 2764" || { fail "3: the device did not choose the 2764"; show_window; }

    # (b) SIGTERM during an upload, after the 5 s pause, while the lines go out.
    local name="SIGTERM during an upload" shown
    make_upload "$DIR/up.hex"
    keys S-F9
    window_shows 5 "$UPLOAD_PROMPT" || { fail "$name: no prompt"; show_window; end_session "$tag"; return; }
    keys -l up.hex
    keys Enter
    window_shows 5 "Offset :" || { fail "$name: no offset prompt"; show_window; end_session "$tag"; return; }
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
"$WORK/launch.sh" $tag --port "$PORT"
echo \$? > "$WORK/stop.status"
stty -g > "$WORK/stty.stopped"
while [ ! -e "$WORK/go" ]; do sleep 0.05; done
fg > /dev/null
echo \$? > "$WORK/status.tmp"
mv "$WORK/status.tmp" "$WORK/status"
exec sleep 60
JOBS
    chmod +x "$WORK/jobs.sh"
    rm -f "$WORK/status" "$WORK/stop.status" "$WORK/stty.before" "$WORK/stty.stopped" "$WORK/go"
    tm kill-server 2>/dev/null
    RUNS=$((RUNS + 1))
    SOCKET="$SOCKET_BASE-$RUNS"
    tm -f /dev/null new-session -d -x 80 -y 25 "$WORK/jobs.sh"
    connect "$tag" || { end_session "$tag"; return; }
    pid=$(program_pid)
    [ -n "$pid" ] || { fail "$tag: the program is not found"; end_session "$tag"; return; }
    echo "$pid" > "$WORK/program-$tag.pid"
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
