# Helpers for the end-to-end tests of the real program against 58zz-sim on a pty: the run
# folder with the menu and COM1DEF, the launcher that puts a device behind the link and
# becomes the program, the processes of the test stopped by id, the message window read
# off the pane, the transfer's line counter, and the check of a download cut short.
#
# Sourced by the tests instead of session.bash (which it sources), run as:
# bash <test>.sh <path-to-58zz-pc> <source-dir>; 58zz-sim and the sample menu (demo/58ZZ)
# are looked for beside 58zz-pc.
source "$(dirname "${BASH_SOURCE[0]}")/session.bash"

PROGRAM=$BIN
SIM="$(dirname "$PROGRAM")/58zz-sim"
DIR="$WORK/run"
PORT="$DIR/port"
LAUNCHER="$WORK/launch.sh"
STARTED=${EPOCHREALTIME/[.,]/}

STATUS_LINE="58zz bereit  ROM-Typ 2764  Puffer 8 KB"
DOWNLOAD_PROMPT="Unter welchem Namen sollen die Daten gespeichert werden ? :"
UPLOAD_PROMPT="Welche Datei soll gesendet werden ? :"

# The devices and the programs run under the tmux server, not as children of this script;
# each writes its process id to a file $WORK/<name>.pid. The cleanup stops any that are
# left by those ids, before the session's own cleanup ends the tmux server and removes the
# work folder.
eval "session_$(declare -f cleanup)"
cleanup() {
    local file
    for file in "$WORK"/*.pid; do
        [ -f "$file" ] && stop_process "$(cat "$file")"
    done
    rm -f "$PORT"
    session_cleanup
    # tmux leaves the sockets of the servers it ended.
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$SOCKET_BASE"-*
}

# The process state letter (S, R, T, ...), or nothing once it has gone.
process_state() { awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null; }

# True while the process runs: once the program has ended a device is an orphan, and after
# its end it may wait as a zombie until the system reaps it.
running() {
    local state
    state=$(process_state "$1")
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

# True when the process is one of this test's: 58zz-sim or 58zz-pc on this test's link.
ours() {
    local comm
    comm=$(cat "/proc/$1/comm" 2>/dev/null)
    { [ "$comm" = 58zz-sim ] || [ "$comm" = 58zz-pc ]; } && tr '\0' '\n' < "/proc/$1/cmdline" 2>/dev/null | grep -qxF "$PORT"
}

# Ends one of the processes this test started, by id: SIGCONT (it may be stopped), then
# the signal given (SIGTERM unless told), SIGKILL after a second. True once it has gone.
stop_process() {
    local pid=$1 signal=${2:-TERM} i
    [ -n "$pid" ] && ours "$pid" || return 0
    running "$pid" || return 0
    kill -CONT "$pid" 2>/dev/null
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
# SAMPLE_MENU tells the test which menu it has: 1 for the sample, 0 for one made here.
if [ -f "$(dirname "$PROGRAM")/demo/58ZZ" ]; then
    cp "$(dirname "$PROGRAM")/demo/58ZZ" "$DIR/58ZZ"
    SAMPLE_MENU=1
else
    make_menu "$DIR"
    SAMPLE_MENU=0
fi
cp "$SRC/demo/COM1DEF" "$DIR/COM1DEF" || { echo "FAIL: no demo/COM1DEF in $SRC"; exit 1; }

# The launcher: run as `launch.sh <tag> <program arguments>`, it puts the device on a pty
# of its own (a tmux server may see other ptys than this shell does), writes down its
# process id and output as sim-<tag>, waits for the link and then becomes the program.
cat > "$LAUNCHER" <<LAUNCH
#!/bin/bash
tag=\$1
shift
"$SIM" --link "$PORT" > "$WORK/sim-\$tag.out" 2>&1 &
echo \$! > "$WORK/sim-\$tag.pid"
for ((i = 0; i < 100; i++)); do [ -L "$PORT" ] && break; sleep 0.05; done
exec "$PROGRAM" "\$@"
LAUNCH
chmod +x "$LAUNCHER"

# Starts a run with a device of its own in a fresh 80 x 25 pane.
start_session() {
    local tag=$1
    # start_program runs $BIN: the launcher, which then becomes the program itself.
    BIN=$LAUNCHER
    PROGRAM_ARGS="$tag --port $PORT"
    start_program "$DIR" 80 25
}

keys() { type_keys "$@"; }

milliseconds_since() { echo $(((${EPOCHREALTIME/[.,]/} - $1) / 1000)); }

# The message window: rows 2 to 11, columns 4 to 75, trailing blanks taken off.
window_lines() {
    local line
    screen_text | sed -n '2,11p' | while IFS= read -r line; do
        line=${line:3:72}
        printf '%s\n' "${line%"${line##*[! ]}"}"
    done
}

show_window() {
    echo "--- message window ---"
    window_lines | sed 's/^/|/'
    echo "----------------------"
}

# Waits up to the given seconds until the window shows the text (a fixed string). A wait
# that is met returns at once, so the bounds can be generous: a loaded machine is slow.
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

# Presses F5 and waits until the device's answer, its status line, a blank line and its
# prompt, ends the window. The window must have changed since the key, so that an answer
# that was already there (a greeting, an earlier F5) does not count; wait for those first.
status_after_f5() {
    local seconds=$1 before now i
    before=$(window_lines)
    keys F5
    for ((i = 0; i < seconds * 20; i++)); do
        now=$(window_lines)
        if [ "$now" != "$before" ] && [ "$(tail -n 3 <<< "$now")" = "$(printf '%s\n' "$STATUS_LINE" "" "*")" ]; then
            return 0
        fi
        sleep 0.05
    done
    return 1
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

# A file that takes some seconds to send (about 10 s at 9600 baud): 128 Intel HEX records
# of 32 bytes.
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

# What the device sends for S8 with its buffer erased (all FF): the 2764's 8 KB as data
# records of 16 bytes from address 0 and the end record, each line ended by CR LF; here as
# DOS text mode stores it, every LF as CR LF.
make_expected_download() {
    awk 'BEGIN {
        for (a = 0; a < 8192; a += 16) {
            sum = 16 + int(a / 256) + a % 256 + 16 * 255
            printf ":10%04X00", a
            for (i = 0; i < 16; i++) printf "FF"
            printf "%02X\r\r\n", (256 - sum % 256) % 256
        }
        printf ":00000001FF\r\r\n"
    }' > "$1"
}

# Checks a download of the erased 2764 cut short: one Ctrl-Z at the end and nowhere else;
# before it a byte-exact prefix of what the device sends, as text mode stores it; its
# complete lines valid Intel HEX data records with consecutive addresses from 0, the cut
# line a prefix of a record; and at least as many device lines as the counter had shown.
check_cut_download() {
    local name=$1 file=$2 shown=$3 size body="$WORK/down.body" expected="$WORK/expected.dos"
    local received lf cr verdict cut
    [ -f "$expected" ] || make_expected_download "$expected"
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
    if [ "$received" -gt "$(stat -c %s "$expected")" ] \
        || ! cmp -s -n "$received" "$body" "$expected"; then
        fail "$name: the $received bytes stored are not what the device sent:"
        cmp -n "$received" "$body" "$expected"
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
# SIGKILL: the link is left pointing at nothing). Then the program ($PROGRAM_PID) must let
# go of the dead pty (it reads a hang-up) within two seconds.
pull() {
    local tag=$1 signal=$2 pty start i
    pty=$(readlink "$PORT")
    stop_process "$(cat "$WORK/sim-$tag.pid" 2>/dev/null)" "$signal" || fail "$tag: 58zz-sim did not end"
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

# Starts an upload of the named file (in the run folder) from the terminal loop: Shift-F9,
# the name, offset 0; then waits up to 12 s until the line counter shows at least the count
# given. Sets SHOWN to what the counter shows.
start_upload() {
    local name=$1 least=$2
    keys S-F9
    window_shows 15 "$UPLOAD_PROMPT" || { fail "upload: no prompt"; show_window; return 1; }
    keys -l "$name"
    keys Enter
    window_shows 15 "Offset :" || { fail "upload: no offset prompt"; show_window; return 1; }
    keys Enter
    if ! SHOWN=$(wait_for_counter "$least" 12); then
        fail "upload: the line counter shows $SHOWN after 12 s"; show_window; return 1
    fi
}

# Starts a download into the named file (a new one in the run folder) from the terminal
# loop: Shift-F10 and the name; then waits up to 8 s until the line counter shows at least
# the count given. Sets SHOWN to what the counter shows.
start_download() {
    local name=$1 least=$2
    keys S-F10
    window_shows 15 "$DOWNLOAD_PROMPT" || { fail "download: no prompt"; show_window; return 1; }
    keys -l "$name"
    keys Enter
    if ! SHOWN=$(wait_for_counter "$least" 8); then
        fail "download: the line counter shows $SHOWN after 8 s"; show_window; return 1
    fi
}

# After the line was lost during a download: the window names the lost connection and
# the file's close within a few seconds. label names the case in the result.
expect_download_cut() {
    local label=$1 start=${EPOCHREALTIME/[.,]/}
    if window_shows 5 "Keine Verbindung zum Host" && window_shows 2 "Datei geschlossen."; then
        pass "$label: 'Keine Verbindung zum Host', 'Datei geschlossen.' after $(milliseconds_since "$start") ms"
    else
        fail "$label: no 'Keine Verbindung zum Host' and 'Datei geschlossen.' within 5 s"
        show_window
    fi
}

# The most CPU the program may take while it waits (a port gone, a line idle), in per
# cent of one core.
IDLE_LIMIT_PERCENT=10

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

# Passes when the program takes at most IDLE_LIMIT_PERCENT of a core over 3 s.
check_idle() {
    local what=$1 pid=$2 percent
    percent=$(cpu_percent "$pid" 3)
    if awk -v p="$percent" -v limit="$IDLE_LIMIT_PERCENT" 'BEGIN { exit !(p <= limit) }'; then
        pass "$what: the program takes $percent % of a core over 3 s"
    else
        fail "$what: the program takes $percent % of a core over 3 s (more than $IDLE_LIMIT_PERCENT %: it spins)"
    fi
}
