# The real program on network servers that answer a client and close the connection, in
# tmux: a real ser2net whose port a first client holds (without kickolduser it tells a
# second one "Port already in use" and closes), a real ser2net whose device is missing (it
# answers with its failure and closes), and a bare server that says IAC DO COM-PORT-OPTION
# and closes. No signal ends the program (its writes meet EPIPE): the status row reads the
# server's reason and stays so, the server is asked again about once a second while the
# program sleeps, nothing the server said reaches the window; the port in use is reached
# once the first client leaves; Alt-F10 ends the program with status 0 and the terminal as
# it was.
#
# Run as: bash net_port_refusal.sh <path-to-58zz-pc> <source-dir>; 58zz-sim and the sample
# menu (demo/58ZZ) are looked for beside 58zz-pc; ser2net and python3 on the PATH.
source "$(dirname "$0")/lib/net.bash"

# The processes this test starts besides ser2net (the first client, the bare server),
# stopped by their ids however the test ends.
OTHER_PIDS=()
eval "net_$(declare -f cleanup)"
cleanup() {
    local pid
    for pid in "${OTHER_PIDS[@]}"; do kill "$pid" 2> /dev/null; wait "$pid" 2> /dev/null; done
    net_cleanup
}

# The program runs on, it has shown the connection wait, the status row keeps saying what
# it says (over 2.5 s: through two more attempts), nothing of the server's words is in the
# window, and it sleeps while it waits.
refused_steadily() {
    local what=$1 text=$2 i
    running "$PID" && pass "$what: the program runs on" \
        || { fail "$what: the program has ended: status $(cat "$WORK/status" 2>/dev/null)"; return 1; }
    wait_for_text "Keine Verbindung zum 58zz" 8 && pass "$what: the connection wait" \
        || { fail "$what: no 'Keine Verbindung zum 58zz'"; show_screen; }
    for ((i = 0; i < 25; i++)); do
        screen_text | sed -n 26p | grep -qF -- "$text" || break
        sleep 0.1
    done
    [ "$i" -eq 25 ] && pass "$what: the status row keeps saying so over 2.5 s" \
        || fail "$what: the status row turned to '$(screen_text | sed -n 26p)'"
    if window_lines | grep -qiE "in use|failure|open"; then
        fail "$what: the server's words reached the window"; show_window
    else
        pass "$what: the server's words are not in the window"
    fi
    check_idle "$what" "$PID"
}

# Alt-F10, status 0, and the terminal as it was; the shell then has the line given.
# words: the exit line's text after the port's name (and its line settings, where the
# program had set them).
leave_refused() {
    local what=$1 words=$2 start="at the end, rfc2217://127.0.0.1:$NET_PORT"
    leave "$what"
    check_terminal_restored "$what"
    # The shell's lines wrap at the pane's width: taken joined.
    [ -z "$words" ] || { tm capture-pane -p -J | grep -F -- "$start" | grep -qF -- ": $words" \
        && pass "$what: at the exit: '$start...: $words'" \
        || { fail "$what: at the exit no '$start...: $words'"; show_screen; }; }
}

# --- ser2net, its port held by a first client ---
busy() {
    local what="ser2net, port in use" holder
    choose_port || return
    start_device busy || return
    start_ser2net busy "telnet(rfc2217),tcp" 9600n81 false || return
    # The first client: a connection that stays open and takes nothing.
    (exec 3<> "/dev/tcp/127.0.0.1/$NET_PORT" && exec sleep 60) &
    holder=$!
    OTHER_PIDS+=("$holder")
    sleep 0.5
    start_net_program "rfc2217://127.0.0.1:$NET_PORT" --ignore-modem-lines
    [ -n "$PID" ] || return
    status_says "$what" "rfc2217://127.0.0.1:$NET_PORT: in use by another program"
    refused_steadily "$what" "in use by another program"
    kill "$holder"
    wait "$holder" 2> /dev/null
    connected "the first client has left: connected by itself" 10
    leave_refused "$what" ""
    end_ser2net "$SER2NET_PID"
    stop_process "$(cat "$WORK/sim-busy.pid")"
}

# --- ser2net, its device missing ---
missing() {
    local what="ser2net, device missing" words="cannot be opened (Device open failure:"
    choose_port || return
    start_ser2net missing "telnet(rfc2217),tcp" 9600n81 true "$WORK/no-such-device" || return
    start_net_program "rfc2217://127.0.0.1:$NET_PORT"
    [ -n "$PID" ] || return
    # Too long for the row with the port's whole name: the row keeps what follows the last
    # slash.
    status_says "$what" "127.0.0.1:$NET_PORT: $words"
    refused_steadily "$what" "$words"
    leave_refused "$what" "$words"
    end_ser2net "$SER2NET_PID"
}

# --- a bare server: IAC DO COM-PORT-OPTION, then the connection closed ---
bare() {
    local what="a server that asks for COM-PORT-OPTION and closes" server i before after start seconds
    choose_port || return
    python3 - "$NET_PORT" "$WORK/bare.log" > "$WORK/bare.out" 2>&1 <<'SERVER' &
import socket, sys
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", int(sys.argv[1])))
listener.listen(8)
with open(sys.argv[2], "a", buffering=1) as log:
    while True:
        client, _ = listener.accept()
        log.write("client\n")
        client.sendall(b"\xff\xfd\x2c")
        client.close()
SERVER
    server=$!
    OTHER_PIDS+=("$server")
    for ((i = 0; i < 100; i++)); do listening "$NET_PORT" && break; sleep 0.05; done
    listening "$NET_PORT" || { fail "$what: the server does not listen: $(cat "$WORK/bare.out")"; return; }
    start_net_program "rfc2217://127.0.0.1:$NET_PORT"
    [ -n "$PID" ] || return
    status_says "$what" "rfc2217://127.0.0.1:$NET_PORT: cannot be opened (closed by the server)"
    before=$(wc -l < "$WORK/bare.log")
    start=${EPOCHREALTIME/[.,]/}
    refused_steadily "$what" "cannot be opened (closed by the server)"
    after=$(wc -l < "$WORK/bare.log")
    seconds=$(($(milliseconds_since "$start") / 1000))
    # An attempt a second, each of one or two connections (the second reads what the
    # server says).
    if ((after - before >= seconds - 1 && after - before <= 2 * seconds + 2)); then
        pass "$what: asked again about once a second: $((after - before)) connections in $seconds s"
    else
        fail "$what: $((after - before)) connections in $seconds s"
    fi
    leave_refused "$what" "cannot be opened (closed by the server)"
}

busy
missing
bare

echo "took $(milliseconds_since "$STARTED") ms"
finish
