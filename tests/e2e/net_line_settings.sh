# The real program's line on RFC 2217 servers beside ser2net, in tmux: pyserial's server
# (tests/support/rfc2217_server.py), started and stopped by this test on a loopback port
# chosen free here, in front of the pty of 58zz-sim; and ser2net.
#
# pyserial, its port at XON/XOFF: the program starts before the server; once the server is
# up, COM1DEF's speed and stop bits are on the pty, XON/XOFF is off on it, DTR and RTS are
# on, the device answers; the server restarts (its port back at its own settings, XON/XOFF
# on): all of it again; an Intel HEX upload and the download back, byte-exact. A server
# whose port keeps 8 data bits where COM1DEF asks for 7: the status and the lines at exit
# say what was asked and what was set. A server that refuses RFC 2217: said so at exit.
# ser2net on the pty without --ignore-modem-lines: the lines all off, the status suggests
# the option.
#
# Run as: bash net_line_settings.sh <path-to-58zz-pc> <source-dir>; 58zz-sim and the sample
# menu (demo/58ZZ) are looked for beside 58zz-pc; ser2net on the PATH, /usr/bin/python3
# with pyserial.
source "$(dirname "$0")/lib/net.bash"
source "$(dirname "$0")/lib/hex_transfer.bash"

# The pty's speed, stop bits and XON/XOFF as the server left them.
pty_line() {
    stty -F "$(readlink "$PORT")" -a 2> /dev/null | grep -oE 'speed [0-9]+ baud|-?cstopb|-?ixon|-?ixoff' | paste -sd ' '
}

# Waits until the pty and the server's record of DTR and RTS are as COM1DEF sets them up.
line_set_up() {
    local what=$1 tag=$2 want="speed 9600 baud cstopb -ixon -ixoff" i
    for ((i = 0; i < 100; i++)); do
        [ "$(pty_line)" = "$want" ] && grep -q '"dtr": true' "$WORK/pyserial-$tag.state" \
            && grep -q '"rts": true' "$WORK/pyserial-$tag.state" && break
        sleep 0.05
    done
    if [ "$i" -lt 100 ]; then
        pass "$what: the pty has '$want', DTR and RTS on"
    else
        fail "$what: the pty has '$(pty_line)', the server set $(cat "$WORK/pyserial-$tag.state")"
    fi
}


# Alt-F10, then the shell's lines (joined where they wrap) hold the words given.
leave_saying() {
    local what=$1 words=$2
    leave "$what"
    tm capture-pane -p -J | grep -qF -- "$words" && pass "$what: at the exit: '$words'" \
        || { fail "$what: at the exit no '$words'"; show_screen; }
}

# --- pyserial: a start before the server, a restart, the data path ---
restart() {
    local what="pyserial" start
    choose_port || return
    # 9600 baud, two stop bits: what the server's own 9600 8N1 is not.
    sed -i '1s/^2580 N 8    1 /2580 N 8    2 /' "$DIR/COM1DEF"
    start_device pyserial || return
    start_net_program "rfc2217://127.0.0.1:$NET_PORT" --ignore-modem-lines
    [ -n "$PID" ] || return
    wait_for_text "Keine Verbindung zum 58zz" 8 && pass "$what: no server yet: the connection wait" \
        || { fail "$what: no server yet: no 'Keine Verbindung zum 58zz'"; show_screen; return; }
    start_pyserial first --xonxoff || return
    connected "$what: started after the program" 10 || return
    line_set_up "$what: started after the program" first
    status_says "$what" "rfc2217://127.0.0.1:$NET_PORT 9600 8N2: connected"
    rom_keys "$what" || return

    end_ser2net "$SER2NET_PID"
    status_says "$what: server stopped" "gone"
    start_pyserial second --xonxoff || return
    status_says "$what: server restarted" "rfc2217://127.0.0.1:$NET_PORT 9600 8N2: connected"
    line_set_up "$what: server restarted" second
    keys F5
    connected "$what: server restarted, F5 reaches the device" 5 "58zz bereit  ROM-Typ 2716  Puffer 2 KB" || return

    transfer
    leave_saying "$what" ""
    if tm capture-pane -p -J | grep -qF "not taken"; then
        fail "$what: at the exit: $(tm capture-pane -p -J | grep -F 'not taken')"
    else
        pass "$what: nothing said at the exit of settings not taken"
    fi
    end_ser2net "$SER2NET_PID"
    stop_process "$(cat "$WORK/sim-pyserial.pid")"
    cp "$SRC/demo/COM1DEF" "$DIR/COM1DEF"
}

# --- pyserial: a port that keeps 8 data bits ---
keeps() {
    local what="a server that keeps 8 data bits" notTaken
    choose_port || return
    sed -i '1s/^2580 N 8    1 /2580 E 7    1 /' "$DIR/COM1DEF"
    start_device keeps || return
    start_pyserial keeps --keep-data-bits || return
    start_net_program "rfc2217://127.0.0.1:$NET_PORT" --ignore-modem-lines
    [ -n "$PID" ] || return
    notTaken="line settings not taken by the server: 9600 7E1 asked, 9600 8E1 set"
    status_says "$what" "connected (line settings not taken"
    leave_saying "$what" "58zz-pc: rfc2217://127.0.0.1:$NET_PORT: $notTaken"
    end_ser2net "$SER2NET_PID"
    stop_process "$(cat "$WORK/sim-keeps.pid")"
    cp "$SRC/demo/COM1DEF" "$DIR/COM1DEF"
}

# --- a server that refuses RFC 2217 ---
refuses() {
    local what="a server that refuses RFC 2217"
    choose_port || return
    start_device refuses || return
    start_pyserial refuses --refuse || return
    start_net_program "rfc2217://127.0.0.1:$NET_PORT" --ignore-modem-lines
    [ -n "$PID" ] || return
    status_says "$what" "connected (line settings not taken"
    leave_saying "$what" "58zz-pc: rfc2217://127.0.0.1:$NET_PORT: line settings not taken by the server: it refuses RFC 2217"
    end_ser2net "$SER2NET_PID"
    stop_process "$(cat "$WORK/sim-refuses.pid")"
}

# --- ser2net on a pty, without --ignore-modem-lines ---
no_lines() {
    local what="ser2net, no modem lines"
    choose_port || return
    start_device lines || return
    start_ser2net lines "telnet(rfc2217),tcp" 9600n81 false || return
    start_net_program "rfc2217://127.0.0.1:$NET_PORT"
    [ -n "$PID" ] || return
    wait_for_text "Keine Verbindung zum 58zz" 8 && pass "$what: the connection wait" \
        || { fail "$what: no 'Keine Verbindung zum 58zz'"; show_screen; }
    status_says "$what" "try --ignore-modem-lines"
    leave "$what"
    end_ser2net "$SER2NET_PID"
    stop_process "$(cat "$WORK/sim-lines.pid")"
}

restart
keeps
refuses
no_lines

echo "took $(milliseconds_since "$STARTED") ms"
finish
