# What the program asks of the terminal window, as bytes on a pty of the size given (util-
# linux script records them): an xterm-like terminal gets its title saved (CSI 22;0 t),
# the title naming the port and its state (OSC 2), a request to grow to 26 rows when it has
# fewer (CSI 8;rows;columns t, keeping a wider width), and its title put back at the end
# (CSI 23;0 t), here after SIGTERM; a terminal without titles (the Linux console) gets none
# of these bytes, which it would show.
#
# Run as: bash window_requests.sh <path-to-58zz-pc> <source-dir>
source "$(dirname "$0")/lib/session.bash"

ESC=$'\033'
BEL=$'\007'

# Runs the program for two seconds on a pty of the size given, with TERM given, ended by
# SIGTERM; the bytes it wrote go to $WORK/out. The inner timeout keeps the program in the
# terminal's foreground process group, as a shell would run it: in a background group its
# first terminal set-up would stop it with SIGTTOU.
record() {
    local term=$1 columns=$2 rows=$3
    make_menu "$WORK"
    rm -f "$WORK/out"
    (cd "$WORK" && TERM=$term timeout 10 script -q -e -E never \
        -c "stty rows $rows cols $columns; timeout --foreground -s TERM 2 '$BIN' --port '$WORK/absent-port'" \
        "$WORK/out" > /dev/null 2>&1 < /dev/null)
}

# The byte strings given appear in the recording, in that order.
in_order() {
    local rest want
    rest=$(LC_ALL=C tr -d '\000' < "$WORK/out")
    for want in "$@"; do
        [[ $rest == *"$want"* ]] || return 1
        rest=${rest#*"$want"}
    done
}

has() { LC_ALL=C grep -qF -- "$1" "$WORK/out"; }
# The title and window bytes in the recording, readable.
requests_seen() { LC_ALL=C grep -aoE "${ESC}(]2;[^$BEL]*|\[[0-9;]*t)" "$WORK/out" | cat -v | tr '\n' ' '; }
# The grow requests in the recording (CSI 8;rows;columns t; CSI 8;n H is a cursor move).
grow_requests() { LC_ALL=C grep -aoE "${ESC}\[8;[0-9]+;[0-9]+t" "$WORK/out" | wc -l; }

TITLE="${ESC}]2;58zz-pc - $WORK/absent-port: not found, waiting for it$BEL"

record xterm-256color 80 24
if in_order "${ESC}[22;0t" "${ESC}[8;26;80t" "$TITLE" "${ESC}[23;0t"; then
    pass "80 x 24 xterm: title saved, grow to 80 x 26 asked once, the port in the title, title back after SIGTERM"
else
    fail "80 x 24 xterm: not the requests wanted: $(requests_seen)"
fi
[ "$(grow_requests)" -eq 1 ] || fail "80 x 24 xterm: the grow request more than once"

record xterm-256color 200 24
in_order "${ESC}[8;26;200t" && pass "200 x 24 xterm: the grow request keeps the width" \
    || fail "200 x 24 xterm: no grow request to 200 x 26: $(requests_seen)"

record xterm-256color 80 26
if in_order "${ESC}[22;0t" "$TITLE" "${ESC}[23;0t" && [ "$(grow_requests)" -eq 0 ]; then
    pass "80 x 26 xterm: no grow request"
else
    fail "80 x 26 xterm: a grow request, or no title: $(requests_seen)"
fi

record linux 80 24
if ! has "${ESC}]2;" && ! has "${ESC}[22;0t" && ! has "${ESC}[23;0t" && [ "$(grow_requests)" -eq 0 ]; then
    pass "the Linux console: no title and no window requests"
else
    fail "the Linux console: window bytes sent: $(requests_seen)"
fi

finish
