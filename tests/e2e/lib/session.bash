# Helpers for the end-to-end tests: the real binary in a real terminal (a tmux pane of its
# own tmux server, on a private socket), with the shell's terminal settings taken before
# and after the program.
#
# Sourced by the tests, which are run as: bash <test>.sh <path-to-58zz-pc> <source-dir>

set -u

BIN=$(readlink -f "${1:?path to 58zz-pc}")
SRC=$(readlink -f "${2:?source directory}")
WORK=$(mktemp -d "${TMPDIR:-/tmp}/58zz-e2e.XXXXXX")
SOCKET_BASE="58zz-e2e-$$-$RANDOM"
SOCKET="$SOCKET_BASE-0"
RUNS=0
FAILURES=0
# No device: a port that is not there is waited for, whatever this machine has at
# /dev/ttyS0, so the program stays in its connection wait.
PROGRAM_ARGS="--port $WORK/absent-port"

# The program's own files are looked for in the user's configuration folder too: one of
# the test's own, empty unless the test puts something there.
export XDG_CONFIG_HOME="$WORK/config"

# The program draws code page 437 glyphs as UTF-8; the terminal under test speaks it.
if ! locale charmap 2>/dev/null | grep -qi 'utf-\?8'; then
    export LC_ALL=C.UTF-8
fi

# A test started from inside tmux still gets a server of its own.
unset TMUX

tm() { tmux -L "$SOCKET" "$@"; }

# Ends the current run's tmux server. The server leaves its socket behind; a private one
# is of no use to anybody later.
stop_server() {
    tm kill-server 2>/dev/null
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$SOCKET"
}

# Starts the next run's tmux server with one pane of the size given, running the command.
# Every run gets a server of its own: one that is still shutting down is no harm.
new_server() {
    local columns=$1 rows=$2
    shift 2
    stop_server
    RUNS=$((RUNS + 1))
    SOCKET="$SOCKET_BASE-$RUNS"
    tm -f /dev/null new-session -d -x "$columns" -y "$rows" "$@"
}

cleanup() {
    stop_server
    rm -rf "$WORK"
}
trap cleanup EXIT
# A test run that is broken off (Ctrl-C, or SIGTERM at its time limit) still goes through
# the cleanup.
trap 'exit 130' INT
trap 'exit 143' TERM HUP

fail() {
    echo "FAIL: $*"
    FAILURES=$((FAILURES + 1))
}

pass() {
    echo "ok: $*"
}

# A menu file: 25 records of 82 bytes (80 bytes of screen line and two filler bytes),
# with no CR or LF in it, so that text mode reads it as it is. Line 1 holds box drawing
# and an umlaut in code page 437.
make_menu() {
    local dir=$1 i
    {
        printf '\xC9\xCD\xCD MEN\x9A 58zz \xCD\xCD\xBB%-66s  ' ""
        for i in $(seq 2 25); do
            printf '%-80s  ' "Zeile $i   F1 Select   F2 Edit   Alt-F10 Ende"
        done
    } > "$dir/58ZZ"
}

# Runs the program in the directory in a fresh 80 x 25 pane (or the size given), through
# a wrapper that records the terminal settings before and after and the exit status.
# Extra words are put before the program (environment settings).
start_program() {
    local dir=$1 columns=${2:-80} rows=${3:-25}
    shift 3 || shift $#
    cat > "$WORK/wrapper.sh" <<WRAP
#!/bin/bash
cd "$dir" || exit 99
stty -g > "$WORK/stty.before"
env $* "$BIN" $PROGRAM_ARGS
echo \$? > "$WORK/status.tmp"
stty -g > "$WORK/stty.after"
mv "$WORK/status.tmp" "$WORK/status"
exec sleep 60
WRAP
    chmod +x "$WORK/wrapper.sh"
    rm -f "$WORK/status" "$WORK/status.tmp" "$WORK/stty.before" "$WORK/stty.after"
    new_server "$columns" "$rows" "$WORK/wrapper.sh"
}

# Sends tmux key words as a person types them, one by one, with a tenth of a second after
# each Escape: so it reads as an Esc typed by hand, not as the Alt prefix that a terminal
# sends in one write with the key (M-x is Esc and x together, and is Alt-X). The word
# "pause" is a tenth of a second more; -l sends the next word as it stands.
#
# An Escape, its pauses and the key after it go in one tmux command, timed by the tmux
# server (run-shell -d): the program tells an Esc typed by hand from a command key's Esc
# prefix by the time to the next key, and that time must not grow by the start of another
# tmux client on a loaded machine.
type_keys() {
    local key literal=0
    local -a chain=()
    for key in "$@"; do
        if ((literal == 0)) && [ "$key" = -l ]; then
            literal=1
            continue
        fi
        if ((literal == 0)) && [ "$key" = pause ]; then
            chain+=(run-shell -d 0.1 ';')
            continue
        fi
        # tmux takes a word that ends in ';' as the end of a command, unless escaped.
        [[ $key == *';' ]] && key="${key%;}\\;"
        chain+=(send-keys)
        ((literal)) && chain+=(-l)
        chain+=(-- "$key" ';')
        if ((literal == 0)) && [ "$key" = Escape ]; then
            chain+=(run-shell -d 0.1 ';')
        else
            tm "${chain[@]}"
            chain=()
        fi
        literal=0
    done
    ((${#chain[@]} == 0)) || tm "${chain[@]}"
}

screen_text() {
    tm capture-pane -p 2>/dev/null
}

# The status row, row 26, trailing blanks taken off.
status_row() { screen_text | sed -n 26p | sed 's/ *$//'; }

# Waits until the pane shows the text (a fixed string), for up to the given seconds.
wait_for_text() {
    local text=$1 seconds=${2:-10} i
    for ((i = 0; i < seconds * 20; i++)); do
        if screen_text | grep -qF -- "$text"; then return 0; fi
        sleep 0.05
    done
    return 1
}

# Waits until the program has ended; prints its exit status.
wait_for_exit() {
    local seconds=${1:-10} i
    for ((i = 0; i < seconds * 20; i++)); do
        if [ -f "$WORK/status" ]; then cat "$WORK/status"; return 0; fi
        sleep 0.05
    done
    return 1
}

# The process id of the program: the one in the pane's session (the pane's first process
# leads it), however many shells tmux's default shell puts between the two.
program_pid() {
    local leader
    leader=$(tm list-panes -F '#{pane_pid}' | head -n 1)
    pgrep -s "$leader" -x 58zz-pc | head -n 1
}

check_terminal_restored() {
    local what=$1
    if [ -s "$WORK/stty.before" ] && cmp -s "$WORK/stty.before" "$WORK/stty.after"; then
        pass "$what: terminal settings as before"
    else
        fail "$what: terminal settings changed: $(cat "$WORK/stty.before" 2>/dev/null) -> $(cat "$WORK/stty.after" 2>/dev/null)"
    fi
}

show_screen() {
    echo "--- screen ---"
    screen_text
    echo "--------------"
}

finish() {
    if [ "$FAILURES" -ne 0 ]; then
        echo "$FAILURES check(s) failed"
        exit 1
    fi
    exit 0
}
