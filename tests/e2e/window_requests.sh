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
# SIGTERM; the bytes it wrote go to $WORK/out.
record() {
    local term=$1 columns=$2 rows=$3
    make_menu "$WORK"
    rm -f "$WORK/out"
    (cd "$WORK" && TERM=$term timeout 10 script -q -e -E never \
        -c "stty rows $rows cols $columns; timeout -s TERM 2 '$BIN' --port '$WORK/absent-port'" \
        "$WORK/out" > /dev/null 2>&1 < /dev/null)
}

# The byte strings given appear in the recording, in that order.
in_order() {
    LC_ALL=C awk -v RS='\001' -v list="$(printf '%s\002' "$@")" 'BEGIN { n = split(list, want, "\002") - 1 }
        { at = 1
          for (i = 1; i <= n; i++) {
              p = index(substr($0, at), want[i])
              if (p == 0) exit 1
              at += p + length(want[i]) - 1
          }
          exit 0 }' "$WORK/out"
}

has() { LC_ALL=C grep -qF -- "$1" "$WORK/out"; }

TITLE="${ESC}]2;58zz-pc - $WORK/absent-port: not found, waiting for it$BEL"

record xterm-256color 80 24
if in_order "${ESC}[22;0t" "${ESC}[8;26;80t" "$TITLE" "${ESC}[23;0t"; then
    pass "80 x 24 xterm: title saved, grow to 80 x 26 asked once, the port in the title, title back after SIGTERM"
else
    fail "80 x 24 xterm: not the requests wanted: $(LC_ALL=C grep -ao "${ESC}[][][^a-zA-Z$BEL]*[a-zA-Z$BEL]" "$WORK/out" | grep -a 't$\|]2' | cat -v | head -5)"
fi
[ "$(LC_ALL=C grep -ao "${ESC}\[8;" "$WORK/out" | wc -l)" -eq 1 ] || fail "80 x 24 xterm: the grow request more than once"

record xterm-256color 200 24
in_order "${ESC}[8;26;200t" && pass "200 x 24 xterm: the grow request keeps the width" \
    || fail "200 x 24 xterm: no grow request to 200 x 26"

record xterm-256color 80 26
if in_order "${ESC}[22;0t" "$TITLE" "${ESC}[23;0t" && ! has "${ESC}[8;"; then
    pass "80 x 26 xterm: no grow request"
else
    fail "80 x 26 xterm: a grow request, or no title"
fi

record linux 80 24
if ! has "${ESC}]2;" && ! has "${ESC}[22;" && ! has "${ESC}[23;" && ! has "${ESC}[8;"; then
    pass "the Linux console: no title and no window requests"
else
    fail "the Linux console: window bytes sent"
fi

finish
