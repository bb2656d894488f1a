# What the terminal holds after the program has ended: where the terminal has no alternate
# screen (GNU screen as it comes, a terminal type without smcup such as the Linux console's)
# no row is left painted in the PC's colours, and under GNU screen, which ignores the title
# stack, the title no longer names the port; where there is an alternate screen (tmux) the
# shell's earlier output is back.
#
# Run as: bash exit_screen.sh <path-to-58zz-pc> <source-dir>
source "$(dirname "$0")/lib/session.bash"

DIR="$WORK/run"
mkdir -p "$DIR"
make_menu "$DIR"
cp "$SRC/demo/COM1DEF" "$DIR/COM1DEF" || { echo "no demo/COM1DEF in $SRC"; exit 1; }
EARLIER="earlier output of the shell"

# The run inside the terminal under test: a line of the shell's, the program (environment
# settings given as arguments), its exit status, then a pause that keeps the pane.
cat > "$WORK/inner.sh" <<INNER
#!/bin/bash
cd "$DIR" || exit 99
echo "$EARLIER"
env "\$@" "$BIN" --port "$WORK/absent-port"
echo \$? > "$WORK/status.tmp"
mv "$WORK/status.tmp" "$WORK/status"
exec sleep 60
INNER
chmod +x "$WORK/inner.sh"

# The rows (1 to the number given) of the pane that show a cell painted: in a background
# colour or in reverse video. The pane's SGR sequences set what the cells after them show,
# across rows, until the next one; trailing blanks are kept (-N), painted ones too.
painted_rows() {
    tm capture-pane -p -e -N | awk -v rows="$1" '
        function apply(sgr,    n, i, p, k) {
            n = split(sgr, p, ";")
            if (n == 0) { bg = 0; rev = 0; return }
            for (i = 1; i <= n; i++) {
                k = p[i] + 0
                if (p[i] == "" || k == 0) { bg = 0; rev = 0 }
                else if (k == 7) rev = 1
                else if (k == 27) rev = 0
                else if (k == 49) bg = 0
                else if ((k >= 40 && k <= 47) || (k >= 100 && k <= 107)) bg = 1
                else if (k == 48) { bg = 1; i += (p[i + 1] == 5 ? 2 : 4) }
                else if (k == 38) i += (p[i + 1] == 5 ? 2 : 4)
            }
        }
        NR <= rows {
            line = $0; hit = 0
            while (1) {
                at = match(line, /\033\[[0-9;]*m/)
                text = at ? substr(line, 1, at - 1) : line
                if ((bg || rev) && length(text) > 0) hit = 1
                if (!at) break
                apply(substr(line, at + 2, RLENGTH - 3))
                line = substr(line, at + RLENGTH)
            }
            if (hit) printf "%d ", NR
        }'
}

# Leaves the program with Esc q once its connection wait shows; true when it ended with 0.
leave() {
    local name=$1 status
    if ! wait_for_text "Keine Verbindung zum 58zz" 10; then
        fail "$name: no connection wait"; show_screen; return 1
    fi
    type_keys Escape q
    if ! status=$(wait_for_exit 10); then
        fail "$name: still running after Esc q"; show_screen; return 1
    fi
    [ "$status" = 0 ] || { fail "$name: exit status $status"; return 1; }
    # The terminal shows what the program's end wrote.
    sleep 0.5
}

# tmux itself, with a terminal type that has no alternate screen (ansi, linux): what the
# program drew stays on tmux's only screen unless the program clears it.
no_alternate_screen_case() {
    local name="TERM=$1 in tmux (no smcup)"
    new_server 80 26 "$WORK/inner.sh" TERM="$1"
    leave "$name" || return
    local painted
    painted=$(painted_rows 26)
    [ -z "$painted" ] && pass "$name: no row left painted after the exit" \
        || { fail "$name: rows left painted: $painted"; tm capture-pane -p -e | cat -v | head -3; }
}

# tmux with its alternate screen: the shell's line from before the program is back.
alternate_screen_case() {
    local name="TERM=screen in tmux (alternate screen)"
    new_server 80 26 "$WORK/inner.sh" TERM=screen
    leave "$name" || return
    wait_for_text "$EARLIER" 1 && pass "$name: the shell's earlier output is back" \
        || { fail "$name: the shell's earlier output is gone"; show_screen; }
}

# GNU screen as it comes (no alternate screen, no title stack) in a tmux pane; its caption
# row, the pane's last, shows the window's title as the program set it (%h: OSC 2).
gnu_screen_case() {
    local name="GNU screen"
    if ! command -v screen >/dev/null 2>&1; then
        echo "SKIPPED: $name: screen is not installed (Debian package screen)"
        return
    fi
    mkdir -m 700 "$WORK/screens"
    cat > "$WORK/screenrc" <<RC
startup_message off
altscreen off
term screen
maptimeout 0
caption always "title=[%h]"
RC
    # The program under screen must not take itself for a tmux client.
    new_server 80 27 env -u TMUX -u STY SCREENDIR="$WORK/screens" \
        screen -c "$WORK/screenrc" -S "e2e$$" "$WORK/inner.sh"
    local caption
    if ! wait_for_text "title=[58zz-pc - $WORK/absent-port: not found, waiting for it]" 10; then
        fail "$name: the program's title does not show in screen's caption"; show_screen; return
    fi
    pass "$name: the title names the port while the program runs"
    leave "$name" || return
    caption=$(screen_text | sed -n 27p)
    [[ $caption != *58zz-pc* && $caption == *"title=["* ]] \
        && pass "$name: the title no longer names the port after the exit: '${caption%"${caption##*[! ]}"}'" \
        || fail "$name: the title after the exit: '$caption'"
    local painted
    painted=$(painted_rows 26)
    [ -z "$painted" ] && pass "$name: no row of the window left painted after the exit" \
        || { fail "$name: rows left painted: $painted"; tm capture-pane -p -e | cat -v | head -3; }
    SCREENDIR="$WORK/screens" screen -S "e2e$$" -X quit > /dev/null 2>&1
}

no_alternate_screen_case ansi
no_alternate_screen_case linux
alternate_screen_case
gnu_screen_case
finish
