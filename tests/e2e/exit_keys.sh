# Start-up to the device menu, and the way out with Alt-F10 and with its Esc alternatives:
# exit status 0 and the terminal settings exactly as before.
source "$(dirname "$0")/lib/session.bash"

DIR="$WORK/run"
mkdir -p "$DIR"
make_menu "$DIR"
cp "$SRC/demo/COM1DEF" "$DIR/COM1DEF" || { echo "no demo/COM1DEF in $SRC"; exit 1; }

# name, environment for the program, keys to leave with (type_keys words: "pause" is a
# tenth of a second more after the tenth that follows each Escape)
run_case() {
    local name=$1 environment=$2
    shift 2
    start_program "$DIR" 80 25 $environment
    if ! wait_for_text "58zz <=> PC Upload / Download-Interface-Programm" 5; then
        fail "$name: no banner"; show_screen; return
    fi
    # The menu replaces the banner: box drawing and the umlaut in code page 437.
    if ! wait_for_text "╔══ MENÜ 58zz ══╗" 6; then
        fail "$name: no menu"; show_screen; return
    fi
    pass "$name: banner, then the menu"
    # The connection wait comes next: nothing is on the line.
    if ! wait_for_text "Keine Verbindung zum 58zz" 5; then
        fail "$name: no connection wait"; show_screen; return
    fi
    type_keys "$@"
    local status
    if ! status=$(wait_for_exit 5); then
        fail "$name: still running after the keys"; show_screen; return
    fi
    [ "$status" = 0 ] && pass "$name: exit status 0" || fail "$name: exit status $status"
    check_terminal_restored "$name"
}

run_case "Alt-F10" "" M-F10
run_case "Esc q" "" Escape q
run_case "Esc, a longer pause, x" "" Escape pause pause x
# The program sets ncurses' wait after an Esc itself: a user's long ESCDELAY would make
# Esc, a pause of 0.1 s, q read as Alt-Q, and the alternative could not be typed at all.
run_case "Esc q with ESCDELAY=1000 in the environment" "ESCDELAY=1000" Escape q

# Alt and a key come from the terminal as Esc and the key in one write: they are that key
# with Alt, which the program ignores, not the Esc alternatives of the way out. The program
# must still run after them and still take Esc, a pause, then q.
alt_keys_case() {
    local name="Alt-X, Alt-Q and Alt-Shift-X"
    start_program "$DIR" 80 25
    if ! wait_for_text "Keine Verbindung zum 58zz" 8; then
        fail "$name: no connection wait"; show_screen; return
    fi
    tm send-keys M-x
    tm send-keys M-q
    tm send-keys M-X
    sleep 1
    if [ -f "$WORK/status" ]; then
        fail "$name ended the program (status $(cat "$WORK/status"))"; return
    fi
    pass "$name do not end the program"
    type_keys Escape q
    local status
    if ! status=$(wait_for_exit 5); then
        fail "$name: Esc, a pause, then q did not end it afterwards"; show_screen; return
    fi
    [ "$status" = 0 ] && pass "$name: then Esc, a pause, q ends it with status 0" \
        || fail "$name: Esc q: exit status $status"
    check_terminal_restored "$name"
}
alt_keys_case
# A terminal type whose description lacks the modified function keys: the escape
# sequence is decoded by the program itself.
run_case "Alt-F10 on TERM=screen" "TERM=screen" M-F10

finish
