# Function keys through the real terminal: Alt-F9 opens the parameter screen and F2 leaves
# it, then the same with their Esc alternatives, on a terminal type that knows the
# modified function keys and on one that does not.
source "$(dirname "$0")/lib/session.bash"

DIR="$WORK/run"
mkdir -p "$DIR"
make_menu "$DIR"
cp "$SRC/demo/COM1DEF" "$DIR/COM1DEF" || { echo "no demo/COM1DEF in $SRC"; exit 1; }

PROMPT="F1(Init + Speichern)"
MENU="╔══ MENÜ 58zz ══╗"

# Sends the keys and waits for the text, or fails naming the step.
step() {
    local name=$1 text=$2
    shift 2
    type_keys "$@"
    if wait_for_text "$text" 6; then
        pass "$name"
        return 0
    fi
    fail "$name: '$text' not shown"
    show_screen
    return 1
}

run_case() {
    local name=$1 environment=$2
    start_program "$DIR" 80 25 $environment
    wait_for_text "Keine Verbindung zum 58zz" 8 || { fail "$name: no connection wait"; show_screen; return; }
    step "$name: Alt-F9 opens the parameter screen" "$PROMPT" M-F9 || return
    step "$name: F2 leaves it for the menu" "$MENU" F2 || return
    step "$name: Esc p opens it" "$PROMPT" Escape p || return
    step "$name: Esc 2 leaves it" "$MENU" Escape 2 || return
    tm send-keys M-F10
    local status
    status=$(wait_for_exit 5) && [ "$status" = 0 ] && pass "$name: Alt-F10 ends it" \
        || { fail "$name: Alt-F10: status '${status:-still running}'"; show_screen; }
    check_terminal_restored "$name"
}

run_case "tmux terminal type" ""
run_case "TERM=screen" "TERM=screen"

finish
