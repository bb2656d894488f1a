# Transfers to and from named pipes whose other end stalls, on the real program in tmux
# with --simulate: a download into a pipe whose reader stops reading (its pipe made small,
# so that the device's data fill it) shows "waiting for the file" on the status row, F8
# ends it with the write error and the delete question, which waits for its own answer,
# and the program goes on; a single SIGTERM while it waits ends the program at once with
# the terminal restored; an upload from a pipe whose writer stalls, or has not come yet,
# waits likewise and F5 or F8 end it with the read error.
#
# Run as: bash fifo_transfer.sh <path-to-58zz-pc> <source-dir>
source "$(dirname "$0")/lib/device.bash"

PROGRAM_ARGS="--simulate"
cp "$SRC/demo/COM1DEF" "$DIR/COM1DEF"

row_shows() {
    local seconds=$1 pattern=$2 i
    for ((i = 0; i < seconds * 20; i++)); do
        status_row | grep -qE -- "$pattern" && return 0
        sleep 0.05
    done
    return 1
}

# The reader of a download pipe: opens it, makes its buffer one page, and reads nothing
# until the go file appears; then everything to the end into the out file.
cat > "$WORK/reader.py" <<'PY'
import fcntl, os, sys, time
fifo, ready, go, out = sys.argv[1:5]
fd = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
fcntl.fcntl(fd, 1031, 4096)  # F_SETPIPE_SZ
open(ready, "w").close()
while not os.path.exists(go):
    time.sleep(0.05)
os.set_blocking(fd, True)
with open(out, "wb") as o:
    while True:
        b = os.read(fd, 65536)
        if not b:
            break
        o.write(b)
PY
# The writer of an upload pipe: opens it (waiting for the reader), writes the lines given
# and then nothing, holding it open until the go file appears.
cat > "$WORK/writer.py" <<'PY'
import os, sys, time
fifo, go, lines = sys.argv[1], sys.argv[2], int(sys.argv[3])
fd = os.open(fifo, os.O_WRONLY)
os.write(fd, b"".join(b"0123456789\r\n" for _ in range(lines)))
while not os.path.exists(go):
    time.sleep(0.05)
os.close(fd)
PY

start_stalled_download() {
    local tag=$1
    rm -f "$DIR/out.fifo" "$WORK/ready" "$WORK/go" "$WORK/out.$tag"
    mkfifo "$DIR/out.fifo"
    python3 "$WORK/reader.py" "$DIR/out.fifo" "$WORK/ready" "$WORK/go" "$WORK/out.$tag" &
    READER=$!
    for ((i = 0; i < 100; i++)); do [ -f "$WORK/ready" ] && break; sleep 0.05; done
    start_program "$DIR" 80 27
    window_ends_with 10 "$STATUS_LINE" "" "*" || { fail "$tag: no status line from the device"; show_window; return 1; }
    keys S-F10
    window_shows 15 "$DOWNLOAD_PROMPT" || { fail "$tag: no download prompt"; show_window; return 1; }
    keys -l out.fifo
    keys Enter
    window_shows 5 "ueberschreiben? (J/N)" && keys J
    if row_shows 20 "Down(load)? out\.fifo: waiting( for the file)?, [0-9]+ lines"; then
        pass "$tag: the status row says the download waits for the file: $(status_row)"
    else
        fail "$tag: the status row does not show the wait: '$(status_row)'"; show_window; return 1
    fi
}

end_reader() {
    touch "$WORK/go"
    wait "$READER" 2>/dev/null
}

# --- a download into a stalled pipe, ended with F8 ---
if start_stalled_download f8; then
    PROGRAM_PID=$(program_pid)
    keys F8
    if window_ends_with 5 "Schreibfehler bei Empfangs-Datei out.fifo" "Abbruch nach *" "" "Datei loeschen? (J/N) :" \
        || window_lines | tail -n 4 | grep -qE "^Abbruch nach [0-9]+ Zeilen\.$"; then
        pass "f8: the write error and the line count, then the delete question"
    else
        fail "f8: not the write error wanted"; show_window
    fi
    sleep 0.5
    if window_lines | tail -n 1 | grep -qxF "Datei loeschen? (J/N) :"; then
        pass "f8: the question waits for its own answer (F8 did not answer it)"
    else
        fail "f8: the question did not wait"; show_window
    fi
    keys N
    if status_after_f5 10; then
        pass "f8: the program answers keys again: F5 brings the device's status line"
    else
        fail "f8: no answer to F5 after the download"; show_window
    fi
    row_shows 3 "Down(load)? out\.fifo INCOMPLETE, file error" \
        && pass "f8: the status row says the download ended with a file error" \
        || fail "f8: status row '$(status_row)'"
    end_reader
    [ -s "$WORK/out.f8" ] && pass "f8: the pipe's reader got what the program wrote ($(stat -c %s "$WORK/out.f8") bytes)" \
        || fail "f8: the pipe's reader got nothing"
    keys M-F10
    wait_for_exit 5 > /dev/null || fail "f8: Alt-F10 did not end the program"
fi

# --- a single SIGTERM while the download waits ---
if start_stalled_download term; then
    pid=$(program_pid)
    start=${EPOCHREALTIME/[.,]/}
    kill -TERM "$pid"
    if status=$(wait_for_exit 5); then
        elapsed=$(milliseconds_since "$start")
        [ "$status" = 143 ] && pass "term: exit status 143 after $elapsed ms" || fail "term: exit status $status"
        ((elapsed < 2500)) || fail "term: the exit took $elapsed ms"
        check_terminal_restored term
    else
        fail "term: still running 5 s after one SIGTERM"; show_screen
    fi
    end_reader
fi

# --- uploads from a pipe whose writer stalls (F5) or has not come yet (F8) ---
for row in "F5|3" "F8|0"; do
    key=${row%%|*}
    lines=${row#*|}
    tag="upload-$key"
    rm -f "$DIR/in.fifo" "$WORK/go"
    mkfifo "$DIR/in.fifo"
    WRITER=""
    if ((lines > 0)); then
        python3 "$WORK/writer.py" "$DIR/in.fifo" "$WORK/go" "$lines" &
        WRITER=$!
    fi
    start_program "$DIR" 80 27
    window_ends_with 10 "$STATUS_LINE" "" "*" || { fail "$tag: no status line from the device"; show_window; continue; }
    keys S-F9
    window_shows 15 "$UPLOAD_PROMPT" || { fail "$tag: no upload prompt"; show_window; continue; }
    keys -l in.fifo
    keys Enter
    window_shows 5 "Offset :" || { fail "$tag: no offset prompt"; show_window; continue; }
    keys Enter
    if row_shows 15 "Up(load)? in\.fifo: waiting( for the file)?, $lines lines?"; then
        pass "$tag: the status row says the upload waits for the file"
    else
        fail "$tag: the status row does not show the wait: '$(status_row)'"; show_window
    fi
    keys "$key"
    if window_shows 5 "Lesefehler bei Sende-Datei in.fifo" \
        && window_shows 2 "Uebertragung von in.fifo nach $lines Zeilen abgebrochen"; then
        pass "$tag: $key ends the wait with the read error after $lines lines"
    else
        fail "$tag: no read error after $key"; show_window
    fi
    if status_after_f5 10; then
        pass "$tag: the program answers keys again"
    else
        fail "$tag: no answer to F5 after the upload"; show_window
    fi
    touch "$WORK/go"
    [ -n "$WRITER" ] && wait "$WRITER" 2>/dev/null
    keys M-F10
    wait_for_exit 5 > /dev/null || fail "$tag: Alt-F10 did not end the program"
done

finish
