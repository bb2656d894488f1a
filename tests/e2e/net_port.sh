# The real program on network ports, in tmux: a real ser2net, started and stopped by this
# test on a loopback port chosen free here, serves the pty of 58zz-sim.
#
# RFC 2217 (telnet(rfc2217)): a server that is not up yet (connection refused) is waited
# for and reached once it is; the device's prompt and keys; the speed and the stop bits of
# COM1DEF read back on the pty that ser2net holds (ser2net opens it at 4800 baud, one stop
# bit); ser2net stopped during a download: the download ends as on a pulled cable, with
# its message and a byte-exact part of the data, and the program connects again by itself
# when ser2net is back; an Intel HEX upload and the download back, byte-exact.
# Raw TCP: the same data path, the line set up by ser2net alone. An unknown host: the connection wait,
# quietly, and a clean way out.
#
# Run as: bash net_port.sh <path-to-58zz-pc> <source-dir>; 58zz-sim and the sample menu
# (demo/58ZZ) are looked for beside 58zz-pc; ser2net on the PATH.
source "$(dirname "$0")/lib/device.bash"
source "$(dirname "$0")/lib/hex_transfer.bash"

if ! command -v ser2net > /dev/null; then
    echo "FAIL: ser2net is not installed (apt-get install ser2net)"
    exit 1
fi

# Every ser2net this test starts, stopped by its id however the test ends.
SER2NET_PIDS=()
eval "device_$(declare -f cleanup)"
cleanup() {
    local pid
    for pid in "${SER2NET_PIDS[@]}"; do end_ser2net "$pid"; done
    device_cleanup
}

# ser2net is this shell's child: SIGTERM, SIGKILL after two seconds, then reaped.
end_ser2net() {
    local pid=$1 i
    kill -0 "$pid" 2> /dev/null || return 0
    kill -TERM "$pid" 2> /dev/null
    for ((i = 0; i < 40; i++)); do
        kill -0 "$pid" 2> /dev/null || break
        sleep 0.05
    done
    kill -KILL "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null
    return 0
}

# The loopback TCP ports in use, as /proc/net/tcp writes them (hexadecimal).
port_in_use() { grep -qi ":$(printf '%04X' "$1") " /proc/net/tcp /proc/net/tcp6 2> /dev/null; }
listening() { grep -qiE "^ *[0-9]+: 0100007F:$(printf '%04X' "$1") 00000000:0000 0A" /proc/net/tcp; }

# Sets NET_PORT to a loopback port nothing on this machine uses.
choose_port() {
    local i
    for ((i = 0; i < 100; i++)); do
        NET_PORT=$((20000 + RANDOM % 40000))
        port_in_use "$NET_PORT" || return 0
    done
    fail "no free loopback port found"
    return 1
}

# Starts ser2net in the foreground with one connection from 127.0.0.1:NET_PORT (the
# accepter given: telnet(rfc2217),tcp or tcp) to the device's pty, opened with the
# settings given (ser2net's form: 4800n81); its log in ser2net-<tag>.log. Sets SER2NET_PID
# once it listens.
start_ser2net() {
    local tag=$1 accepter=$2 settings=$3 pty i
    pty=$(readlink "$PORT")
    cat > "$WORK/ser2net-$tag.yaml" << CONF
connection: &device
  accepter: $accepter,127.0.0.1,$NET_PORT
  connector: serialdev,$pty,$settings,local
  options:
    kickolduser: true
CONF
    ser2net -n -d -u -c "$WORK/ser2net-$tag.yaml" > "$WORK/ser2net-$tag.log" 2>&1 &
    SER2NET_PID=$!
    SER2NET_PIDS+=("$SER2NET_PID")
    for ((i = 0; i < 100; i++)); do
        listening "$NET_PORT" && return 0
        kill -0 "$SER2NET_PID" 2> /dev/null || break
        sleep 0.05
    done
    fail "$tag: ser2net does not listen on $NET_PORT: $(cat "$WORK/ser2net-$tag.log")"
    return 1
}

# Starts 58zz-sim behind the link, from this shell (ser2net, started here too, must see
# its pty).
start_device() {
    local tag=$1 i
    "$SIM" --link "$PORT" > "$WORK/sim-$tag.out" 2>&1 &
    echo $! > "$WORK/sim-$tag.pid"
    for ((i = 0; i < 100; i++)); do
        [ -L "$PORT" ] && return 0
        sleep 0.05
    done
    fail "$tag: 58zz-sim made no link: $(cat "$WORK/sim-$tag.out")"
    return 1
}

# Runs the program on the network port given, in the run folder, in a pane of 80 x 26
# (the port's status in row 26); sets PID.
start_net_program() {
    PROGRAM_ARGS="$*"
    start_program "$DIR" 80 26
    local i
    PID=
    for ((i = 0; i < 100 && ${#PID} == 0; i++)); do
        PID=$(program_pid)
        sleep 0.05
    done
    [ -n "$PID" ] || fail "the program is not found"
}

connected() {
    local what=$1 seconds=$2 status=${3:-$STATUS_LINE} start=${EPOCHREALTIME/[.,]/}
    if window_ends_with "$seconds" "$status" "" "*"; then
        pass "$what: the device's status line and prompt after $(milliseconds_since "$start") ms"
        return 0
    fi
    fail "$what: no status line and prompt within $seconds s"
    show_window
    return 1
}

ROM_LIST="ROM-Typ  1=2716  2=2732  3=2764  4=27128  5=27256  6=27512"

# F3 and the digit 1: the device's list and the 2716 chosen (the round trip's ROM type).
rom_keys() {
    local what=$1
    keys F3
    if window_ends_with 5 "*Rom-Type $ROM_LIST" "" "*"; then
        pass "$what: F3 gets the label and the device's ROM type list"
    else
        fail "$what: F3: no ROM type list"; show_window; return 1
    fi
    keys 1
    if window_ends_with 5 "*1 ROM-Typ 2716  Puffer 2 KB" "" "*"; then
        pass "$what: the digit 1 chooses the 2716"
    else
        fail "$what: the digit 1: no answer"; show_window; return 1
    fi
}

leave() {
    local what=$1 status
    keys M-F10
    if status=$(wait_for_exit 5); then
        [ "$status" = 0 ] && pass "$what: Alt-F10 ends the program, exit status 0" \
            || fail "$what: Alt-F10: exit status $status"
    else
        fail "$what: Alt-F10: the program is still running"; show_screen
    fi
}

# Waits until the status row names the port with the state given (a fixed string).
status_says() {
    local what=$1 text=$2 i
    for ((i = 0; i < 100; i++)); do
        if screen_text | sed -n 26p | grep -qF -- "$text"; then
            pass "$what: the status row says '$text'"
            return 0
        fi
        sleep 0.05
    done
    fail "$what: the status row says '$(screen_text | sed -n 26p)', not '$text'"
    return 1
}

# What a pty keeps of the settings: the speed and the stop bits.
pty_settings() {
    stty -F "$(readlink "$PORT")" -a 2> /dev/null | grep -oE 'speed [0-9]+ baud|-?cstopb' | paste -sd ' '
}

# --- RFC 2217 ---
rfc2217() {
    choose_port || return
    # 9600 baud, two stop bits: what ser2net's own 4800 8N1 is not.
    sed -i '1s/^2580 N 8    1 /2580 N 8    2 /' "$DIR/COM1DEF"
    start_net_program "rfc2217://127.0.0.1:$NET_PORT" --ignore-modem-lines
    [ -n "$PID" ] || return
    if ! wait_for_text "Keine Verbindung zum 58zz" 8; then
        fail "refused: no 'Keine Verbindung zum 58zz'"; show_screen; return
    fi
    pass "refused (no server yet): the connection wait"
    status_says "refused" "rfc2217://127.0.0.1:$NET_PORT: cannot be opened (connection refused)"
    check_idle "refused, connection wait" "$PID"
    start_device rfc2217 || return
    start_ser2net first "telnet(rfc2217),tcp" 4800n81 || return
    connected "ser2net started: connected by itself" 10 || return
    status_says "connected" "rfc2217://127.0.0.1:$NET_PORT: connected"

    local settings
    settings=$(pty_settings)
    if [ "$settings" = "speed 9600 baud cstopb" ]; then
        pass "the pty ser2net holds has COM1DEF's speed and stop bits: $settings"
    else
        fail "the pty ser2net holds: '$settings', not 'speed 9600 baud cstopb'"
    fi
    check_idle "connected, terminal loop idle" "$PID"
    rom_keys "rfc2217" || return

    # --- ser2net stopped during a download (of the erased 2716) ---
    start_download cut.hex 10 || return
    local shown=$SHOWN
    end_ser2net "$SER2NET_PID"
    expect_download_cut "ser2net stopped during a download"
    check_cut_download "ser2net stopped during a download" "$DIR/cut.hex" "$shown"
    # With the download's end beside it, the row leaves the port's name to the title and
    # keeps the state, the download's figures and how it ended, to its time (and rate).
    local i row title
    for ((i = 0; i < 100; i++)); do
        row=$(screen_text | sed -n 26p | sed 's/ *$//')
        title=$(tm display -p '#{pane_title}')
        grep -qE '^gone(, reopening)? \| Down(load)? cut\.hex INCOMPLETE, (connection|link) lost: .*, [0-9]+:[0-9]{2}(, [0-9]+ B/s)?$' <<<"$row" \
            && grep -qF "127.0.0.1:$NET_PORT: gone, reopening" <<<"$title" && break
        sleep 0.05
    done
    [ "$i" -lt 100 ] && pass "server gone: the title names the port gone, row 26 says how the download ended: '$row'" \
        || fail "server gone: title '$title', row 26 '$row'"
    check_idle "server gone" "$PID"

    start_ser2net second "telnet(rfc2217),tcp" 4800n81 || return
    # The device kept the rest of its data while nobody had its pty open; once the program
    # is connected again, it arrives, up to the end record.
    start=${EPOCHREALTIME/[.,]/}
    if window_shows 20 ":00000001FF"; then
        pass "ser2net started again: connected by itself, the rest of the device's data after $(milliseconds_since "$start") ms"
    else
        fail "ser2net started again: the rest of the device's data does not arrive"; show_window; return
    fi
    # A digit reads the line status afresh (the command keys send on the one stored last,
    # which still says "no device"); then F5 gets the device's status line.
    keys 7
    sleep 0.5
    keys F5
    connected "then a digit and F5 reach the device" 5 "58zz bereit  ROM-Typ 2716  Puffer 2 KB" || return
    [ "$(pty_settings)" = "speed 9600 baud cstopb" ] \
        && pass "the line is set up again: $(pty_settings)" \
        || fail "after the reconnection the pty has '$(pty_settings)'"

    transfer
    leave "rfc2217"
    end_ser2net "$SER2NET_PID"
    stop_process "$(cat "$WORK/sim-rfc2217.pid")"
    cp "$SRC/demo/COM1DEF" "$DIR/COM1DEF"
}

# --- raw TCP: the data path ---
raw_tcp() {
    rm -f "$DIR"/*.hex
    choose_port || return
    start_device raw || return
    # No settings go over a raw stream: ser2net sets the device's 9600 8N1 itself.
    start_ser2net raw tcp 9600n81 || return
    start_net_program "tcp://127.0.0.1:$NET_PORT"
    [ -n "$PID" ] || return
    connected "raw TCP" 10 || return
    rom_keys "raw TCP" || return
    transfer
    leave "raw TCP"
    end_ser2net "$SER2NET_PID"
    stop_process "$(cat "$WORK/sim-raw.pid")"
}

# --- a host that does not exist ---
unknown_host() {
    start_net_program "rfc2217://no-such-host.invalid:2217"
    [ -n "$PID" ] || return
    if wait_for_text "Keine Verbindung zum 58zz" 8; then
        pass "unknown host: the connection wait"
    else
        fail "unknown host: no 'Keine Verbindung zum 58zz'"; show_screen; return
    fi
    status_says "unknown host" "rfc2217://no-such-host.invalid:2217: cannot be opened (no such host)"
    check_idle "unknown host, connection wait" "$PID"
    leave "unknown host"
}

rfc2217
raw_tcp
unknown_host

echo "took $(milliseconds_since "$STARTED") ms"
finish
