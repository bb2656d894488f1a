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

finish
