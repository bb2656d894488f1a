# Writes that fail under the program, on the real program against 58zz-sim on a pty in
# tmux: a download into a named pipe whose reader leaves, a download under a file size
# limit (ulimit -f), a log (--log) into a named pipe whose reader leaves, and a log under
# a file size limit. No signal ends the program (EPIPE and EFBIG come back as write
# errors): the download ends with its write error and the file keeps what arrived, the
# log is named as failed in the status row and at the exit while the session goes on;
# Alt-F10 then ends the program with status 0 and the terminal as it was.
#
# Run as: bash signal_safety.sh <path-to-58zz-pc> <source-dir>; 58zz-sim and the sample
# menu (demo/58ZZ) are looked for beside 58zz-pc.
source "$(dirname "$0")/lib/device.bash"

WRITE_ERROR="Schreibfehler bei Empfangs-Datei"

# Every reader of a pipe this test starts, stopped by its id however the test ends.
READER_PIDS=()
eval "device_$(declare -f cleanup)"
cleanup() {
    local pid
    for pid in "${READER_PIDS[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
    device_cleanup
}

# A launcher that puts the file size limit given (in blocks of 1 KB) on the device and the
# program, and then starts them as the session's launcher does.
LIMITED="$WORK/limited.sh"
cat > "$LIMITED" <<LIMIT
#!/bin/bash
ulimit -f "\$FILE_BLOCKS" || exit 98
exec "$LAUNCHER" "\$@"
LIMIT
chmod +x "$LIMITED"

# Starts a session with the launcher given and the program's arguments after the tag;
# sets PROGRAM_PID once the device's status line is there.
start_with() {
    local launcher=$1 tag=$2
    shift 2
    BIN=$launcher
    PROGRAM_ARGS="$tag $* --port $PORT"
    start_program "$DIR" 80 26
    PROGRAM_PID=
    if ! window_ends_with 8 "$STATUS_LINE" "" "*"; then
        fail "$tag: no status line from the device"; show_window; return 1
    fi
    PROGRAM_PID=$(program_pid)
    [ -n "$PROGRAM_PID" ] || { fail "$tag: the program is not found"; return 1; }
    echo "$PROGRAM_PID" > "$WORK/program-$tag.pid"
}

# The program still runs (no signal ended it) and Alt-F10 then ends it with status 0 and
# the terminal settings as before.
survives_and_leaves() {
    local what=$1 status
    if running "$PROGRAM_PID"; then
        pass "$what: the program runs on"
    else
        fail "$what: the program has ended: status $(cat "$WORK/status" 2>/dev/null)"; show_screen; return 1
    fi
    keys M-F10
    if status=$(wait_for_exit 5); then
        [ "$status" = 0 ] && pass "$what: Alt-F10 ends the program, exit status 0" \
            || fail "$what: Alt-F10: exit status $status"
    else
        fail "$what: Alt-F10: the program is still running"; show_screen; return 1
    fi
    check_terminal_restored "$what"
}

end_session() {
    stop_process "$(cat "$WORK/sim-$1.pid" 2>/dev/null)"
    rm -f "$PORT"
}

# Starts the download of the erased 2764 into the file name given, which exists: the
# overwrite question is answered with J.
download_over() {
    local name=$1
    keys S-F10
    window_shows 15 "$DOWNLOAD_PROMPT" || { fail "download: no prompt"; show_window; return 1; }
    keys -l "$name"
    keys Enter
    window_shows 5 "besteht, ueberschreiben? (J/N)" || { fail "download: no overwrite question"; show_window; return 1; }
    keys j
}

# After a write error in a download: its message, then the question whether to delete the
# file, answered with N.
expect_write_error() {
    local what=$1 name=$2
    if window_shows 10 "$WRITE_ERROR $name" && window_shows 3 "Datei loeschen? (J/N)"; then
        pass "$what: '$WRITE_ERROR $name', then the question to delete it"
    else
        fail "$what: no write error message"; show_window; return 1
    fi
    keys n
}

# True when the file holds a byte-exact prefix of what the device sends for S8, stored in
# text mode, of at least the bytes given, and no Ctrl-Z.
holds_prefix() {
    local file=$1 least=$2 expected="$WORK/expected.dos" size
    [ -f "$expected" ] || make_expected_download "$expected"
    size=$(stat -c %s "$file")
    ((size >= least)) && cmp -s -n "$size" "$file" "$expected" && [ "$(tr -cd '\032' < "$file" | wc -c)" -eq 0 ]
}

# --- a download into a named pipe whose reader leaves ---
download_fifo() {
    local tag=download-fifo what="download into a pipe whose reader leaves" got="$WORK/pipe.got"
    mkfifo "$DIR/pipe.hex"
    # The reader takes the first 3000 bytes and leaves; the next block written meets EPIPE.
    head -c 3000 < "$DIR/pipe.hex" > "$got" &
    READER_PIDS+=($!)
    start_with "$LAUNCHER" "$tag" || { end_session "$tag"; return; }
    download_over pipe.hex || { end_session "$tag"; return; }
    expect_write_error "$what" pipe.hex
    if holds_prefix "$got" 3000; then
        pass "$what: the reader got $(stat -c %s "$got") bytes, a byte-exact prefix of the device's data"
    else
        fail "$what: the reader got $(stat -c %s "$got") bytes, not a prefix of the device's data"
    fi
    survives_and_leaves "$what"
    end_session "$tag"
}

# --- a download under a file size limit ---
download_limit() {
    local tag=download-limit what="download under ulimit -f 8" file="$DIR/limit.hex"
    : > "$file"
    FILE_BLOCKS=8 start_with "$LIMITED" "$tag" || { end_session "$tag"; return; }
    download_over limit.hex || { end_session "$tag"; return; }
    expect_write_error "$what" limit.hex
    if [ "$(stat -c %s "$file")" -eq 8192 ] && holds_prefix "$file" 8192; then
        pass "$what: the file holds 8192 bytes, the limit, a byte-exact prefix of the device's data"
    else
        fail "$what: the file holds $(stat -c %s "$file") bytes, not the device's first 8192"
    fi
    survives_and_leaves "$what"
    end_session "$tag"
}

# The status row (row 26) shows the text given within the seconds given.
row_says() {
    local seconds=$1 text=$2 i
    for ((i = 0; i < seconds * 20; i++)); do
        screen_text | sed -n 26p | grep -qF -- "$text" && return 0
        sleep 0.05
    done
    return 1
}

# After the log failed: named in the status row; the session goes on (F3 reaches the
# device); at the exit, named on the shell.
expect_log_failed() {
    local what=$1 words=$2
    if row_says 5 "$words"; then
        pass "$what: the status row names the log: $(screen_text | sed -n 26p | sed 's/ *$//')"
    else
        fail "$what: the status row says '$(screen_text | sed -n 26p)', not '$words'"
    fi
    keys F3
    window_shows 5 "6=27512" && pass "$what: the session goes on: F3 reaches the device" \
        || { fail "$what: F3 gets no answer"; show_window; }
    survives_and_leaves "$what" || return
    screen_text | grep -qF -- "$words" && pass "$what: named at the exit" \
        || { fail "$what: not named at the exit"; show_screen; }
}

# --- a log into a named pipe whose reader leaves ---
log_fifo() {
    local tag=log-fifo what="log into a pipe whose reader leaves" log="$WORK/log.pipe"
    mkfifo "$log"
    # The reader takes the first byte and leaves; the log's next write meets EPIPE.
    head -c 1 < "$log" > /dev/null &
    READER_PIDS+=($!)
    start_with "$LAUNCHER" "$tag" --log "$log" || { end_session "$tag"; return; }
    # More from the device after the first write.
    sleep 1
    status_after_f5 5 || { fail "$what: F5 gets no answer"; show_window; }
    expect_log_failed "$what" "log $log: Broken pipe"
    end_session "$tag"
}

# --- a log under a file size limit ---
log_limit() {
    local tag=log-limit what="log under ulimit -f 1" log="$WORK/limit.log"
    # The log appends: 1000 bytes are there, 24 are left to the limit of 1024.
    head -c 1000 /dev/zero | tr '\0' 'k' > "$log"
    FILE_BLOCKS=1 start_with "$LIMITED" "$tag" --log "$log" || { end_session "$tag"; return; }
    status_after_f5 5 || { fail "$what: F5 gets no answer"; show_window; }
    expect_log_failed "$what" "log $log: File too large"
    if [ "$(stat -c %s "$log")" -eq 1024 ] && [ "$(head -c 1000 "$log" | tr -d k | wc -c)" -eq 0 ]; then
        pass "$what: the log holds what it held and what fitted, 1024 bytes"
    else
        fail "$what: the log holds $(stat -c %s "$log") bytes"
    fi
    end_session "$tag"
}

download_fifo
download_limit
log_fifo
log_limit

echo "took $(milliseconds_since "$STARTED") ms"
finish
