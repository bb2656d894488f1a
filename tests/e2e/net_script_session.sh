# Scripted round trips through ser2net on the loopback, headless, by RFC 2217 and by raw
# TCP: 58zz-sim on a pty behind ser2net, the upload and the download in one script session,
# compared byte for byte, exit 0.
#
# Run as: bash net_script_session.sh <path-to-58zz-pc> <source-dir>; ser2net on the PATH.

set -u

BIN=$(readlink -f "${1:?path to 58zz-pc}")
SRC=$(readlink -f "${2:?source directory}")
SIM="$(dirname "$BIN")/58zz-sim"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/58zz-net-script-e2e.XXXXXX")
PIDS=()
export XDG_CONFIG_HOME="$WORK/config"
cleanup() {
    local pid
    for pid in "${PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null; done
    sleep 0.2
    for pid in "${PIDS[@]}"; do kill -KILL "$pid" 2>/dev/null; done
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 143' TERM HUP INT

# shellcheck source=lib/hex_transfer.bash
source "$SRC/tests/e2e/lib/hex_transfer.bash"
cp "$(dirname "$BIN")/demo/58ZZ" "$SRC/demo/COM1DEF" "$WORK/"
make_hex "$WORK/part.hex" 64 16

"$SIM" --link "$WORK/sim" > "$WORK/sim.out" 2>&1 &
PIDS+=($!)
for ((i = 0; i < 100; i++)); do [ -L "$WORK/sim" ] && break; sleep 0.05; done
# Sets PORT_NO to a loopback port nothing uses and starts ser2net on it with the accepter
# given (telnet(rfc2217),tcp or tcp), in front of the device's pty.
start_ser2net() {
    local accepter=$1 i
    for ((i = 0; i < 100; i++)); do
        PORT_NO=$((20000 + RANDOM % 40000))
        grep -qi ":$(printf '%04X' "$PORT_NO") " /proc/net/tcp /proc/net/tcp6 2> /dev/null || break
    done
    printf 'connection: &sim\n  accepter: %s,127.0.0.1,%s\n  connector: serialdev,%s,9600n81,local\n' \
        "$accepter" "$PORT_NO" "$(readlink "$WORK/sim")" > "$WORK/ser2net.yaml"
    ser2net -n -d -u -c "$WORK/ser2net.yaml" > "$WORK/ser2net.log" 2>&1 &
    SER2NET=$!
    PIDS+=("$SER2NET")
    for ((i = 0; i < 100; i++)); do
        grep -qiE "^ *[0-9]+: 0100007F:$(printf '%04X' "$PORT_NO") 00000000:0000 0A" /proc/net/tcp && return 0
        sleep 0.05
    done
    return 1
}

cat > "$WORK/round.lua" <<'LUA'
zz.key("F3")
zz.type("1")
assert(zz.expect("ROM%-Typ 2716"), "no 2716")
local up = zz.upload("part.hex")
if not up.ok then os.exit(3) end
os.remove("back.hex")
local down = zz.download("back.hex")
os.exit(down.ok and 0 or 3)
LUA
tr -d '\r' < "$WORK/part.hex" > "$WORK/part.lf"
declare -a sent=()
decode_hex "$WORK/part.lf" sent

# One round trip on the port given; what: its name in the report.
round_trip() {
    local what=$1 port=$2 rc bad=0 a
    (cd "$WORK" && timeout --signal=TERM --kill-after=5 100 "$BIN" "$port" --ignore-modem-lines \
        --script round.lua > "$WORK/out" 2> "$WORK/err" < /dev/null)
    rc=$?
    if [ "$rc" != 0 ]; then
        echo "FAIL: $what: exit $rc: $(tail -3 "$WORK/err") $(tail -3 "$WORK/ser2net.log")"
        FAILURES=$((FAILURES + 1))
        return
    fi
    tr -d '\r\032' < "$WORK/back.hex" | grep '^:10' > "$WORK/back.lf"
    printf ':00000001FF\n' >> "$WORK/back.lf"
    local -a back=()
    decode_hex "$WORK/back.lf" back
    for a in "${!sent[@]}"; do [ "${back[$a]:-}" = "${sent[$a]}" ] || bad=$((bad + 1)); done
    if [ "$bad" = 0 ] && [ "${#sent[@]}" = 1024 ]; then
        echo "ok: $what: a scripted upload and download round trip byte for byte, exit 0"
    else
        echo "FAIL: $what: $bad of ${#sent[@]} bytes differ"
        FAILURES=$((FAILURES + 1))
    fi
}

FAILURES=0
if start_ser2net "telnet(rfc2217),tcp"; then
    round_trip "ser2net RFC 2217" "rfc2217://127.0.0.1:$PORT_NO"
else
    echo "FAIL: ser2net does not listen: $(cat "$WORK/ser2net.log")"; FAILURES=$((FAILURES + 1))
fi
kill -TERM "$SER2NET" 2> /dev/null; wait "$SER2NET" 2> /dev/null
if start_ser2net "tcp"; then
    round_trip "ser2net raw TCP" "tcp://127.0.0.1:$PORT_NO"
else
    echo "FAIL: ser2net does not listen: $(cat "$WORK/ser2net.log")"; FAILURES=$((FAILURES + 1))
fi
[ "$FAILURES" = 0 ]
