# A session without a screen: the real program with --simulate, its standard output a
# file, so that it runs headless by itself (also with TERM unset, and with --headless):
# the device's banner reaches standard output once, as plain text; the port's state goes
# to standard error; a signal ends the session as Alt-F10 does, with exit status 0. No
# byte of either stream is an escape or other control character but the line feed.
#
# Run as: bash headless.sh <path-to-58zz-pc> <source-dir>
source "$(dirname "$0")/lib/session.bash"

STATUS_LINE="58zz bereit  ROM-Typ 2764  Puffer 8 KB"
DIR="$WORK/run"
mkdir -p "$DIR"
cp "$(dirname "$BIN")/demo/58ZZ" "$SRC/demo/COM1DEF" "$DIR/"

# Waits up to $2 seconds for the file $1 to hold the line $3.
wait_for_line() {
    local file=$1 seconds=$2 line=$3 i
    for ((i = 0; i < seconds * 10; i++)); do
        grep -qxF -- "$line" "$file" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

# One session: name, the signal that ends it, then how it is started (env arguments and
# the program's options).
session() {
    local name=$1 signal=$2
    shift 2
    local out="$WORK/$RUNS.out" err="$WORK/$RUNS.err" pid status i
    RUNS=$((RUNS + 1))
    (cd "$DIR" && exec env "$@" >"$out" 2>"$err" </dev/null) &
    pid=$!
    if wait_for_line "$out" 15 "$STATUS_LINE"; then
        pass "$name: the device's banner on standard output"
    else
        fail "$name: no banner on standard output"
    fi
    sleep 1  # the prompt after it, and time for anything that would come twice
    kill "-$signal" "$pid" 2>/dev/null
    for ((i = 0; i < 100; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        fail "$name: still running 10 s after SIG$signal"
        kill -KILL "$pid" 2>/dev/null
    fi
    wait "$pid"
    status=$?
    [ "$status" -eq 0 ] && pass "$name: SIG$signal ends it with status 0" ||
        fail "$name: SIG$signal gave exit status $status"

    local count
    count=$(grep -cxF -- "$STATUS_LINE" "$out")
    [ "$count" -eq 1 ] && pass "$name: the banner once" || fail "$name: the banner $count times"
    if grep -qxF -- "*" "$out"; then
        pass "$name: the device's prompt, given at the end as the window's last line"
    else
        fail "$name: the prompt is missing"
    fi
    if grep -qxF "58zz-pc: simulated 58zz 9600 8N1: connected" "$err"; then
        pass "$name: the port's state on standard error"
    else
        fail "$name: no port state on standard error"
    fi
    local file
    for file in "$out" "$err"; do
        if LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f]' "$file" || [ "$(tr -d '\000' <"$file" | wc -c)" -ne "$(wc -c <"$file")" ]; then
            fail "$name: a control character in $(basename "$file")"
            od -c "$file" | head -20
        else
            pass "$name: $(basename "$file") is plain text"
        fi
    done
    if [ "$FAILURES" -ne 0 ]; then
        echo "--- stdout ---"; cat "$out"; echo "--- stderr ---"; cat "$err"
    fi
}

session "standard output a file" TERM TERM=xterm "$BIN" --simulate
session "TERM unset" INT -u TERM "$BIN" --simulate
session "--headless" HUP TERM=xterm "$BIN" --headless --simulate

finish
