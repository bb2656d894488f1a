# No menu file: the program says so and ends with a non-zero status; the message stays
# readable in the terminal after the program has gone, and the terminal is as before.
source "$(dirname "$0")/lib/session.bash"

DIR="$WORK/run"
mkdir -p "$DIR"

start_program "$DIR" 80 25
if status=$(wait_for_exit 8); then
    [ "$status" != 0 ] && pass "exit status $status" || fail "exit status 0 without a menu file"
    if screen_text | grep -qF "Menü-Datei 58ZZ nicht gefunden."; then
        pass "the message is readable after the end"
    else
        fail "the message is gone after the end"; show_screen
    fi
    looked="menu file 58ZZ not found (in any letter case) in $DIR, $XDG_CONFIG_HOME/58zz-pc or /"
    if screen_text | tr -d '\n' | grep -qF "$looked"; then
        pass "the shell is told where the menu was looked for"
    else
        fail "not told where the menu was looked for"; show_screen
    fi
    check_terminal_restored "missing menu file"
else
    fail "still running without a menu file"; show_screen
fi

# A directory of that name cannot be read as the menu either.
mkdir "$DIR/58ZZ"
start_program "$DIR" 80 25
if status=$(wait_for_exit 8); then
    [ "$status" != 0 ] && pass "menu file is a directory: exit status $status" \
        || fail "menu file is a directory: exit status 0"
    screen_text | grep -qF "Menü-Datei 58ZZ nicht gefunden." \
        && pass "menu file is a directory: message" \
        || { fail "menu file is a directory: no message"; show_screen; }
else
    fail "menu file is a directory: still running"; show_screen
fi

# The menu and the parameter file in the configuration folder, in other letter case: the
# menu is shown and the parameters are loaded (no parameter screen comes first).
rmdir "$DIR/58ZZ"
mkdir -p "$XDG_CONFIG_HOME/58zz-pc"
make_menu "$XDG_CONFIG_HOME/58zz-pc"
mv "$XDG_CONFIG_HOME/58zz-pc/58ZZ" "$XDG_CONFIG_HOME/58zz-pc/58zz"
cp "$SRC/demo/COM1DEF" "$XDG_CONFIG_HOME/58zz-pc/com1def" || { echo "no demo/COM1DEF in $SRC"; exit 1; }
start_program "$DIR" 80 25
if wait_for_text "Keine Verbindung zum 58zz" 8; then
    screen_text | grep -qF "MENÜ 58zz" && pass "menu and parameters from the configuration folder" \
        || { fail "the configuration folder's menu is not shown"; show_screen; }
else
    fail "menu and parameters in the configuration folder: no connection wait"; show_screen
fi
tm send-keys M-F10
status=$(wait_for_exit 5) && [ "$status" = 0 ] || fail "Alt-F10: status '${status:-none}'"

finish
