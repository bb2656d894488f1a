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
source "$(dirname "$0")/lib/net.bash"
source "$(dirname "$0")/lib/hex_transfer.bash"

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
    status_says "refused" "rfc2217://127.0.0.1:$NET_PORT 9600 8N2: cannot be opened (connection refused)"
    check_idle "refused, connection wait" "$PID"
    start_device rfc2217 || return
    start_ser2net first "telnet(rfc2217),tcp" 4800n81 || return
    connected "ser2net started: connected by itself" 10 || return
    status_says "connected" "rfc2217://127.0.0.1:$NET_PORT 9600 8N2: connected"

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
            && grep -qF "127.0.0.1:$NET_PORT 9600 8N2: gone, reopening" <<<"$title" && break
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
    status_says "unknown host" "rfc2217://no-such-host.invalid:2217 9600 8N1: cannot be opened (no such host)"
    check_idle "unknown host, connection wait" "$PID"
    leave "unknown host"
}

rfc2217
raw_tcp
unknown_host

echo "took $(milliseconds_since "$STARTED") ms"
finish
