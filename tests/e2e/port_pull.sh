# A port that is pulled and plugged in again, on the real program in tmux: the device is
# 58zz-sim behind a fixed link name; ending it takes its pty away, a new one puts a new pty
# behind the same name. The program must neither crash nor end nor spin while the port is
# gone, must open the port again within a few seconds of its return, and must keep what a
# transfer had when the port went: a download ends with "Keine Verbindung zum Host" and
# its file holds what was received and one Ctrl-Z; an upload stops and its file is closed.
#
# One program run goes through: the connection wait with no port, the device plugged in;
# a pull in the terminal loop (a digit is dropped), plugged in again; a pull during a
# download, plugged in again; a pull during an upload, plugged in again; Alt-F10. The CPU
# time of the program is measured while the port is gone and, for comparison, while it is
# idle with the device there.
#
# Run as: bash port_pull.sh <path-to-58zz-pc> <source-dir>; 58zz-sim and the sample menu
# (demo/58ZZ) are looked for beside 58zz-pc.
source "$(dirname "$0")/lib/session.bash"

PROGRAM=$BIN
SIM="$(dirname "$PROGRAM")/58zz-sim"
DIR="$WORK/run"
PORT="$DIR/port"
STARTED=${EPOCHREALTIME/[.,]/}
# The most CPU the program may take while the port is gone, in per cent of one core.
IDLE_LIMIT_PERCENT=10

# The devices and the program run under the tmux server, not as children of this script:
# the cleanup stops any that are left by the process ids written down, before the
# session's own cleanup ends the tmux server and removes the work folder.
eval "session_$(declare -f cleanup)"
cleanup() {
    local file
    for file in "$WORK"/sim-*.pid "$WORK"/program.pid; do
        [ -f "$file" ] && stop_sim "$(cat "$file")" TERM
    done
    rm -f "$PORT"
    session_cleanup
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$SOCKET_BASE"-*
}
trap 'exit 130' INT
trap 'exit 143' TERM HUP

running() {
    local state
    state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

# True when the process is one of this test's: 58zz-sim or 58zz-pc on this test's link.
ours() {
    local comm
    comm=$(cat "/proc/$1/comm" 2>/dev/null)
    { [ "$comm" = 58zz-sim ] || [ "$comm" = 58zz-pc ]; } && tr '\0' '\n' < "/proc/$1/cmdline" 2>/dev/null | grep -qxF "$PORT"
}

# Ends a 58zz-sim (or, at the cleanup, the program) of this test by id with the signal
# given (SIGKILL after a second); true once it has gone.
stop_sim() {
    local pid=$1 signal=$2 i
    [ -n "$pid" ] && ours "$pid" || return 0
    running "$pid" || return 0
    kill -s "$signal" "$pid" 2>/dev/null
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

keys() { tm send-keys "$@"; }

milliseconds_since() { echo $(((${EPOCHREALTIME/[.,]/} - $1) / 1000)); }

# Plugs a device in: a new 58zz-sim, started by the tmux server (which may see other ptys
# than this shell does), makes a new pty behind the link. Waits until the link names the
# pty that this device printed. The job ends with status 0 whatever the device's end: tmux
# shows a failed job's status in the pane, which would then take the keys.
plug() {
    local tag=$1 i pty
    rm -f "$WORK/sim-$tag.pid" "$WORK/sim-$tag.out"
    tm run-shell -b "'$SIM' --link '$PORT' > '$WORK/sim-$tag.out' 2>&1 & echo \$! > '$WORK/sim-$tag.pid'; wait; exit 0"
    for ((i = 0; i < 100; i++)); do
        pty=$(grep -o '/dev/[^ ]*' "$WORK/sim-$tag.out" 2>/dev/null | head -n 1)
        [ -n "$pty" ] && [ -s "$WORK/sim-$tag.pid" ] && [ "$(readlink "$PORT")" = "$pty" ] && return 0
        sleep 0.05
    done
    fail "$tag: 58zz-sim made no link: $(cat "$WORK/sim-$tag.out" 2>/dev/null)"
    return 1
}

# Pulls the device out: its pty goes away (SIGTERM: the device also removes the link;
# SIGKILL: the link is left pointing at nothing). Then the program must let go of the
# dead pty (it reads a hang-up) within two seconds.
pull() {
    local tag=$1 signal=$2 pty start i
    pty=$(readlink "$PORT")
    stop_sim "$(cat "$WORK/sim-$tag.pid" 2>/dev/null)" "$signal" || fail "$tag: 58zz-sim did not end"
    start=${EPOCHREALTIME/[.,]/}
    for ((i = 0; i < 40; i++)); do
        holds_open "$PROGRAM_PID" "$pty" || return 0
        sleep 0.05
    done
    fail "$tag pulled: the program still holds the dead pty $pty open after 2 s"
}

# True while the program holds the file (or device) open.
holds_open() {
    local pid=$1 target=$2 fd
    for fd in /proc/"$pid"/fd/*; do
        [ "$(readlink "$fd" 2>/dev/null)" = "$target" ] && return 0
    done
    return 1
}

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

# CPU time of the process over the given seconds, in per cent of one core (one decimal).
cpu_percent() {
    local pid=$1 seconds=$2 t0 t1 w0 w1 hz
    hz=$(getconf CLK_TCK)
    t0=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
    w0=${EPOCHREALTIME/[.,]/}
    sleep "$seconds"
    t1=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
    w1=${EPOCHREALTIME/[.,]/}
    awk -v t="$((t1 - t0))" -v hz="$hz" -v us="$((w1 - w0))" 'BEGIN { printf "%.1f", 100 * t / hz / (us / 1e6) }'
}

check_idle() {
    local what=$1 pid=$2 percent
    percent=$(cpu_percent "$pid" 3)
    if awk -v p="$percent" -v limit="$IDLE_LIMIT_PERCENT" 'BEGIN { exit !(p <= limit) }'; then
        pass "$what: the program takes $percent % of a core over 3 s"
    else
        fail "$what: the program takes $percent % of a core over 3 s (more than $IDLE_LIMIT_PERCENT %: it spins)"
    fi
}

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

show_window() {
    echo "--- message window ---"
    window_lines | sed 's/^/|/'
    echo "----------------------"
}

# The line counter of a transfer, at column 13 of row 11.
transfer_counter() {
    local line
    line=$(screen_text | sed -n 11p)
    line=${line:12:4}
    line=${line// /}
    [[ $line =~ ^[0-9]+$ ]] && echo "$line" || echo 0
}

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

STATUS_LINE="58zz bereit  ROM-Typ 2764  Puffer 8 KB"
DOWNLOAD_PROMPT="Unter welchem Namen sollen die Daten gespeichert werden ? :"
UPLOAD_PROMPT="Welche Datei soll gesendet werden ? :"

# The device plugged in again is usable: once the program has its pty open, a digit key
# (which also reads the line status afresh: the command keys send on the status stored
# last, and that still says "no device") is echoed and gets the device's "?" and prompt,
# and then F5 gets its status line and prompt.
check_back() {
    local tag=$1 pid=$2 ms
    if ! ms=$(wait_for_reopen "$pid" 8); then
        fail "$tag: the program has not opened the new pty $(readlink "$PORT") within 8 s"
        return 1
    fi
    pass "$tag: the program opens the port again $ms ms after the device is back"
    keys 7
    # The echo follows the prompt, or whatever a transfer left on the line.
    if ! window_tail_matches 5 3 '7 \?\|\|\*$'; then
        fail "$tag: the digit 7 gets no '?' from the new device"
        show_window
        return 1
    fi
    keys F5
    if window_ends_with 5 "$STATUS_LINE" "" "*"; then
        pass "$tag: a digit and F5 reach the new device: '?', then its status line"
    else
        fail "$tag: no status line from the new device after F5"
        show_window
        return 1
    fi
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

# A download cut short: one Ctrl-Z at the end and nowhere else, before it a byte-exact
# prefix of what the device sends (as text mode stores it), and at least as many device
# lines as the counter had shown.
check_cut_download() {
    local name=$1 file=$2 shown=$3 size received cr lf body="$WORK/down.body"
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
    cr=$(tr -cd '\r' < "$body" | wc -c)
    lf=$(tr -cd '\n' < "$body" | wc -c)
    if ((cr - lf < shown)); then
        fail "$name: the file holds $((cr - lf)) device lines, the counter had shown $shown"
        return 1
    fi
    pass "$name: the file holds $received bytes ($((cr - lf)) lines, counter showed $shown): a byte-exact prefix of the device's Intel HEX, one Ctrl-Z after it"
}

# 128 Intel HEX records of 32 bytes: about 10 s at 9600 baud.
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

run() {
    local pid start ms before shown i

    # --- no port at the start: the connection wait goes on, quietly ---
    PROGRAM_ARGS="--port $PORT"
    start_program "$DIR" 80 25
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
    sleep 0.5
    if [ "$(window_lines)" = "$before" ]; then
        pass "port gone: the digit 7 is dropped without a word"
    else
        fail "port gone: the digit 7 changed the window:"; show_window
    fi
    alive "port gone, after a digit" "$pid" || return
    plug second || return
    check_back "plugged in again in the terminal loop" "$pid" || return

    # --- pulled during a download (SIGKILL: the link is left behind, dangling) ---
    keys S-F10
    window_shows 5 "$DOWNLOAD_PROMPT" || { fail "download: no prompt"; show_window; return; }
    keys -l down.hex
    keys Enter
    if ! shown=$(wait_for_counter 10 8); then
        fail "download: the line counter shows $shown after 8 s"; show_window; return
    fi
    pull second KILL
    start=${EPOCHREALTIME/[.,]/}
    if window_shows 5 "Keine Verbindung zum Host" && window_shows 2 "Datei geschlossen."; then
        pass "pulled during a download: 'Keine Verbindung zum Host', 'Datei geschlossen.' after $(milliseconds_since "$start") ms"
    else
        fail "pulled during a download: no 'Keine Verbindung zum Host' and 'Datei geschlossen.' within 5 s"
        show_window
    fi
    alive "pulled during a download" "$pid" || return
    holds_open "$pid" "$DIR/down.hex" && fail "download: the file is still open"
    check_cut_download "pulled during a download" "$DIR/down.hex" "$shown"
    plug third || return
    check_back "plugged in again after the download" "$pid" || return

    # --- pulled during an upload ---
    make_upload "$DIR/up.hex"
    keys S-F9
    window_shows 5 "$UPLOAD_PROMPT" || { fail "upload: no prompt"; show_window; return; }
    keys -l up.hex
    keys Enter
    window_shows 5 "Offset :" || { fail "upload: no offset prompt"; show_window; return; }
    keys Enter
    if ! shown=$(wait_for_counter 3 12); then
        fail "upload: the line counter shows $shown after 12 s"; show_window; return
    fi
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
    for text in "Transfer von" abgebrochen Timeout Uebertragungsfehler; do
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
