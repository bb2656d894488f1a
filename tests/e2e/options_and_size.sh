# The host's command line, a start without a terminal, and a terminal that is too small
# until it is resized.
source "$(dirname "$0")/lib/session.bash"

# --help lists the keys with their alternatives and the files.
help=$("$BIN" --help); status=$?
[ $status = 0 ] && pass "--help: status 0" || fail "--help: status $status"
for text in "-p, --port DEVICE" "-l, --list" "--simulate" "Alt-F10" "Esc q" "Esc u" "Esc 0" "58ZZ" "COM1DEF" "Exit status"; do
    grep -qF -- "$text" <<<"$help" || fail "--help does not mention '$text'"
done

version=$("$BIN" --version); status=$?
[[ $status = 0 && $version == "58zz-pc "[0-9]* ]] && pass "--version: $version" \
    || fail "--version: status $status, '$version'"

err=$("$BIN" --frobnicate 2>&1 >/dev/null </dev/null); status=$?
[[ $status = 2 && $err == *"unknown option '--frobnicate'"* ]] && pass "unknown option: status 2" \
    || fail "unknown option: status $status, '$err'"

err=$("$BIN" --port 2>&1 >/dev/null </dev/null); status=$?
[ $status = 2 ] && pass "--port without a device: status 2" || fail "--port without a device: status $status"

err=$("$BIN" /dev/ttyUSB0 /dev/ttyUSB1 2>&1 >/dev/null </dev/null); status=$?
[[ $status = 2 && $err == *"one port only"* ]] && pass "a second port: status 2" \
    || fail "a second port: status $status, '$err'"

# --list needs no terminal; what it finds is this machine's (the listing itself is tested
# on folders of the test's own).
list=$("$BIN" --list </dev/null); status=$?
[[ $status = 0 && ( $list == "no serial ports found" || $list == /dev/* ) ]] \
    && pass "--list: status 0, $(wc -l <<<"$list") line(s)" || fail "--list: status $status, '$list'"

# Without a terminal on standard output the session is headless: it starts, and here ends
# at once for want of a menu file, which the shell is told of.
NOMENU="$WORK/nomenu"
mkdir -p "$NOMENU"
out=$(cd "$NOMENU" && timeout 20 "$BIN" --simulate </dev/null 2>"$WORK/nomenu.err"); status=$?
err=$(cat "$WORK/nomenu.err")
[[ $status = 1 && $out != *$'\e'* && $err == *"menu file 58ZZ not found"* ]] \
    && pass "no terminal: a headless session, status 1 without a menu file" \
    || fail "no terminal: status $status, '$out', '$err'"

# A port that is no serial port is refused before the screen is taken over.
EMPTY="$WORK/empty"
mkdir -p "$EMPTY"
saved_args=$PROGRAM_ARGS
PROGRAM_ARGS="--port /dev/null"
start_program "$EMPTY" 80 25
if status=$(wait_for_exit 5); then
    [ "$status" = 1 ] && pass "--port /dev/null: status 1" || fail "--port /dev/null: status $status"
    screen_text | grep -qF "/dev/null is not a serial port" && pass "--port /dev/null: message" \
        || { fail "--port /dev/null: no message"; show_screen; }
    check_terminal_restored "--port /dev/null"
else
    fail "--port /dev/null: still running"; show_screen
fi
PROGRAM_ARGS=$saved_args

# Too small: a notice, until the window is large enough; then the program's screen.
DIR="$WORK/run"
mkdir -p "$DIR"
make_menu "$DIR"
cp "$SRC/demo/COM1DEF" "$DIR/COM1DEF" || { echo "no demo/COM1DEF in $SRC"; exit 1; }
start_program "$DIR" 70 20
if wait_for_text "Terminal too small: 80 x 25 needed" 5; then
    pass "a notice in a 70 x 20 terminal"
else
    fail "no notice in a 70 x 20 terminal"; show_screen
fi
tm resize-window -x 100 -y 30
if wait_for_text "╔══ MENÜ 58zz ══╗" 8; then
    pass "after the resize, the menu"
    screen_text | grep -qF "Terminal too small" && fail "the notice stays after the resize"
else
    fail "no menu after the resize"; show_screen
fi
tm resize-window -x 79 -y 25
wait_for_text "Terminal too small" 5 && pass "notice again at 79 columns" \
    || { fail "no notice at 79 columns"; show_screen; }
tm resize-window -x 80 -y 25
wait_for_text "Keine Verbindung zum 58zz" 8 && pass "back at 80 x 25" \
    || { fail "nothing shown at 80 x 25"; show_screen; }
tm send-keys M-F10
status=$(wait_for_exit 5) && [ "$status" = 0 ] && pass "Alt-F10 after resizing" \
    || fail "Alt-F10 after resizing: status '${status:-none}'"
check_terminal_restored "resized"

# A default 80 x 24 window: the notice names the way out, and Alt-F10 or its alternative
# ends the program through its orderly exit, as on the screen. Other keys stay dropped.
# The notice comes at once: during the banner, at the menu, at the connection wait.
small_exit_case() {
    local name=$1
    shift
    start_program "$DIR" 80 24
    if ! wait_for_text "Terminal too small: 80 x 25 needed" 5; then
        fail "80 x 24, $name: no notice"; show_screen; return
    fi
    screen_text | grep -qF "Alt-F10 or Esc q quits" && pass "80 x 24, $name: the notice names the way out" \
        || { fail "80 x 24, $name: the notice does not name the way out"; show_screen; }
    # Past the banner, into the connection wait (a key during the banner would cut it
    # short, were it let through).
    sleep 3
    type_keys 7 F9 Escape 5 M-x
    sleep 1
    if [ -f "$WORK/status" ]; then
        fail "80 x 24, $name: other keys ended the program (status $(cat "$WORK/status"))"; return
    fi
    [ "$(tm display -p '#{window_bell_flag}')" = 1 ] && pass "80 x 24, $name: other keys beep" \
        || fail "80 x 24, $name: no beep for the other keys"
    [ "$(tm display -p '#{alternate_on}')" = 1 ] || fail "80 x 24, $name: not on the alternate screen while running"
    type_keys "$@"
    local status
    if ! status=$(wait_for_exit 5); then
        fail "80 x 24, $name: still running"; show_screen; return
    fi
    [ "$status" = 0 ] && pass "80 x 24, $name: exit status 0" || fail "80 x 24, $name: exit status $status"
    check_terminal_restored "80 x 24, $name"
    [ "$(tm display -p '#{alternate_on}')" = 0 ] && pass "80 x 24, $name: the alternate screen is left" \
        || fail "80 x 24, $name: still on the alternate screen"
    screen_text | grep -qF "Terminal too small" && fail "80 x 24, $name: the notice stays after the exit"
}
small_exit_case "Alt-F10" M-F10
small_exit_case "Esc q" Escape q
small_exit_case "Esc x" Escape x

finish
