# Helpers for the end-to-end tests of the real program on network ports: a real ser2net,
# started and stopped by the test on a loopback port chosen free here, in front of the pty
# of 58zz-sim (or of a device path given); the program on the network port in a pane of
# 80 x 26 with the port's status in row 26.
#
# Sourced by the tests instead of device.bash (which it sources), run as:
# bash <test>.sh <path-to-58zz-pc> <source-dir>; ser2net on the PATH.
source "$(dirname "${BASH_SOURCE[0]}")/device.bash"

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
# once it listens. Then, optionally: kickolduser (true unless told: a new client takes
# the port from the one that has it; false: a second client is refused), and another
# device path than the pty's.
start_ser2net() {
    local tag=$1 accepter=$2 settings=$3 kick=${4:-true} pty=${5:-} i
    [ -n "$pty" ] || pty=$(readlink "$PORT")
    cat > "$WORK/ser2net-$tag.yaml" << CONF
connection: &device
  accepter: $accepter,127.0.0.1,$NET_PORT
  connector: serialdev,$pty,$settings,local
  options:
    kickolduser: $kick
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


# Starts pyserial's RFC 2217 server (tests/support/rfc2217_server.py, Debian's python3 with
# python3-serial) on 127.0.0.1:NET_PORT in front of the device's pty, with the server's
# options given (--xonxoff, --keep-data-bits, --refuse); its log in pyserial-<tag>.log, the
# settings and DTR/RTS it has set on the pty in pyserial-<tag>.state. Sets SER2NET_PID (it
# is stopped as ser2net is) once it listens.
start_pyserial() {
    local tag=$1 i
    shift
    if ! /usr/bin/python3 -c 'import serial.rfc2217' 2> /dev/null; then
        fail "$tag: pyserial is not installed (apt-get install python3-serial)"
        return 1
    fi
    rm -f "$WORK/pyserial-$tag.port"
    /usr/bin/python3 "$SRC/tests/support/rfc2217_server.py" --device "$(readlink "$PORT")" \
        --port "$NET_PORT" --port-file "$WORK/pyserial-$tag.port" --state "$WORK/pyserial-$tag.state" \
        "$@" > "$WORK/pyserial-$tag.log" 2>&1 &
    SER2NET_PID=$!
    SER2NET_PIDS+=("$SER2NET_PID")
    for ((i = 0; i < 100; i++)); do
        [ -s "$WORK/pyserial-$tag.port" ] && return 0
        kill -0 "$SER2NET_PID" 2> /dev/null || break
        sleep 0.05
    done
    fail "$tag: pyserial's server does not listen on $NET_PORT: $(cat "$WORK/pyserial-$tag.log")"
    return 1
}

ROM_LIST="ROM-Typ  1=2716  2=2732  3=2764  4=27128  5=27256  6=27512"

# F3 and then the digit 1 reach the device: its ROM type list, then its choice of the 2716.
rom_keys() {
    local what=$1
    keys F3
    if window_ends_with 5 "*Rom-Type" "$ROM_LIST" "" "*"; then
        pass "$what: F3 gets the label and the device's ROM type list"
    else
        fail "$what: F3: no ROM type list"; show_window; return 1
    fi
    keys 1
    if window_ends_with 5 "*1" "ROM-Typ 2716  Puffer 2 KB" "" "*"; then
        pass "$what: the digit 1 chooses the 2716"
    else
        fail "$what: the digit 1: no answer"; show_window; return 1
    fi
}
