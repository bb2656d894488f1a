# A scripted round trip through ser2net's RFC 2217 on the loopback, headless: 58zz-sim on a
# pty behind ser2net, the upload and the download in one script session, compared byte for
# byte, exit 0.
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
for ((i = 0; i < 100; i++)); do
    port=$((20000 + RANDOM % 40000))
    grep -qi ":$(printf '%04X' "$port") " /proc/net/tcp /proc/net/tcp6 2> /dev/null || break
done
printf 'connection: &sim\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%s\n  connector: serialdev,%s,9600n81,local\n' \
    "$port" "$(readlink "$WORK/sim")" > "$WORK/ser2net.yaml"
ser2net -n -d -u -c "$WORK/ser2net.yaml" > "$WORK/ser2net.log" 2>&1 &
PIDS+=($!)
for ((i = 0; i < 100; i++)); do
    grep -qiE "^ *[0-9]+: 0100007F:$(printf '%04X' "$port") 00000000:0000 0A" /proc/net/tcp && break
    sleep 0.05
done

cat > "$WORK/round.lua" <<'LUA'
zz.key("F3")
zz.type("1")
assert(zz.expect("ROM%-Typ 2716"), "no 2716")
local up = zz.upload("part.hex")
if not up.ok then os.exit(3) end
local down = zz.download("back.hex")
os.exit(down.ok and 0 or 3)
LUA
(cd "$WORK" && timeout --signal=TERM --kill-after=5 100 "$BIN" "rfc2217://127.0.0.1:$port" --ignore-modem-lines \
    --script round.lua > "$WORK/out" 2> "$WORK/err" < /dev/null)
rc=$?
declare -a sent=() back=()
tr -d '\r' < "$WORK/part.hex" > "$WORK/part.lf"
if [ "$rc" = 0 ] && decode_hex "$WORK/part.lf" sent; then
    tr -d '\r\032' < "$WORK/back.hex" | grep '^:10' > "$WORK/back.lf"
    printf ':00000001FF\n' >> "$WORK/back.lf"
    decode_hex "$WORK/back.lf" back
    bad=0
    for a in "${!sent[@]}"; do [ "${back[$a]:-}" = "${sent[$a]}" ] || bad=$((bad + 1)); done
    if [ "$bad" = 0 ]; then
        echo "ok: ser2net RFC 2217: a scripted upload and download round trip byte for byte, exit 0"
        exit 0
    fi
    echo "FAIL: ser2net round trip: $bad of ${#sent[@]} bytes differ"
    exit 1
fi
echo "FAIL: ser2net round trip: exit $rc: $(tail -3 "$WORK/err") $(tail -3 "$WORK/ser2net.log")"
exit 1
