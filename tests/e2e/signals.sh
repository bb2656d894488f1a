# Termination requests from outside: the program ends through its orderly exit, the
# terminal settings are exactly as before, and the exit status tells the signal.
source "$(dirname "$0")/lib/session.bash"

DIR="$WORK/run"
mkdir -p "$DIR"
make_menu "$DIR"
cp "$SRC/demo/COM1DEF" "$DIR/COM1DEF" || { echo "no demo/COM1DEF in $SRC"; exit 1; }

# name, signal, the text to wait for before it is sent
run_case() {
    local name=$1 signal=$2 when=$3
    start_program "$DIR" 80 25
    if ! wait_for_text "$when" 8; then
        fail "$name: never showed '$when'"; show_screen; return
    fi
    local pid
    pid=$(program_pid)
    if [ -z "$pid" ]; then
        fail "$name: program not found"; return
    fi
    kill -s "$signal" "$pid"
    local status expected
    expected=$((128 + $(kill -l "$signal")))
    if ! status=$(wait_for_exit 5); then
        fail "$name: still running after SIG$signal"; show_screen; return
    fi
    [ "$status" = "$expected" ] && pass "$name: exit status $status" \
        || fail "$name: exit status $status, expected $expected"
    check_terminal_restored "$name"
}

run_case "SIGTERM in the connection wait" TERM "Keine Verbindung zum 58zz"
run_case "SIGTERM during the banner" TERM "58zz <=> PC Upload"
run_case "SIGHUP in the connection wait" HUP "Keine Verbindung zum 58zz"
run_case "SIGINT in the connection wait" INT "Keine Verbindung zum 58zz"

finish
