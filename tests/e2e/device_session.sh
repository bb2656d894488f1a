# The real program against 58zz-sim on a pty, in a tmux pane: the device's status line and
# prompt in the message window, the function keys with their labels and the device's
# answers, the Esc alternatives, the upload, parameter and exit keys by tmux's own key
# names, an Intel HEX file uploaded to the device and downloaded back, and the way out
# with exit status 0 and the terminal settings as before. The session maps no network
# library.
#
# Run as: bash device_session.sh <path-to-58zz-pc> <source-dir>; 58zz-sim and the sample
# menu (demo/58ZZ) are looked for beside 58zz-pc.
source "$(dirname "$0")/lib/device.bash"
source "$(dirname "$0")/lib/hex_transfer.bash"

# The sample menu leaves the message window blank: then the device's first lines must be
# all that it holds.
WINDOW_ABOVE=()
if ((SAMPLE_MENU)); then
    WINDOW_ABOVE=("" "" "" "" "" "" "")
fi

# Stops the run's device and checks that it took its link with it.
end_session() {
    local tag=$1 pid
    pid=$(cat "$WORK/sim-$tag.pid" 2>/dev/null)
    if ! stop_process "$pid"; then
        fail "$tag: 58zz-sim did not end on SIGTERM"
    fi
    if [ -e "$PORT" ] || [ -L "$PORT" ]; then
        fail "$tag: the device's link is still there"
        rm -f "$PORT"
    fi
}

# A check of the window's last lines, with the window shown when it fails.
expect_end() {
    local name=$1
    shift
    if window_ends_with 5 "$@"; then
        pass "$name"
        return 0
    fi
    fail "$name: the window does not end with:"
    printf '|%s\n' "$@"
    show_window
    return 1
}

ROM_LIST="ROM-Typ  1=2716  2=2732  3=2764  4=27128  5=27256  6=27512"
PARAMS_PROMPT="F1(Init + Speichern)"

connect() {
    local tag=$1 status=$2
    if ! window_ends_with 8 "${WINDOW_ABOVE[@]}" "$status" "" "*"; then
        fail "$tag: no status line and prompt from the device"
        show_window
        echo "58zz-sim said: $(cat "$WORK/sim-$tag.out" 2>/dev/null)"
        return 1
    fi
    pass "$tag: the device's status line and its prompt in the message window"
}

leave() {
    local tag=$1 status
    shift
    keys "$@"
    if status=$(wait_for_exit 5); then
        [ "$status" = 0 ] && pass "$tag: $* ends the program, exit status 0" \
            || fail "$tag: $*: exit status $status"
        check_terminal_restored "$tag"
    else
        fail "$tag: $*: the program is still running"
        show_screen
    fi
}

# --- the device's keys: labels after the prompt and the device's answers ---
device_keys() {
    local tag=$1
    keys F1
    expect_end "F1: the label after the prompt" "*Select" || return
    # S 6, an offset and CR start an upload on the device: its answer shows that the 'S'
    # of F1 arrived; F5 sends it the ESC that ends it.
    keys 6 0 0 0 0 F6
    expect_end "F1 6 0000 F6: the device starts a reception (it got S6 and CR)" \
        "*Select 6 0 0 0 0 Set Empfang ab 0000" "" || return
    keys F5
    expect_end "F5: the device breaks it off (it got ESC)" \
        "*Select 6 0 0 0 0 Set Empfang ab 0000" "Abbruch" "" \
        "$STATUS_LINE" "" "*" || return
    keys F3
    # Each answer of the device begins a line of its own, below the labels that led to it.
    expect_end "F3: the label and the device's ROM type list" "*Rom-Type" "$ROM_LIST" "" "*" || return
    keys 4
    expect_end "a digit chooses a ROM type" "*Rom-Type" "$ROM_LIST" "" \
        "*4" "ROM-Typ 27128  Puffer 16 KB" "" "*" || return
    keys Escape 3
    expect_end "Esc, 3 a tenth of a second later, works like F3" "*4" "ROM-Typ 27128  Puffer 16 KB" "" \
        "*Rom-Type" "$ROM_LIST" "" "*" || return
    # The smallest type keeps the download short: 2 KB.
    keys 1
    expect_end "the digit 1 chooses the 2716" "*Rom-Type" "$ROM_LIST" "" \
        "*1" "ROM-Typ 2716  Puffer 2 KB" "" "*" || return
}

# --- the upload dialog and the parameter screen, by the keys given (tmux words) ---
dialogs() {
    local tag=$1 upload_key=$2 params_key=$3 status=$4
    keys $upload_key
    if ! window_shows 15 "$UPLOAD_PROMPT"; then
        fail "$tag: $upload_key: no upload prompt"
        show_window
        return 1
    fi
    keys Enter
    # The prompt begins a line of its own below the device's.
    expect_end "$tag: $upload_key opens the upload prompt, Enter alone cancels it" \
        "*" "$UPLOAD_PROMPT" "" || return
    keys $params_key
    if ! wait_for_text "$PARAMS_PROMPT" 5; then
        fail "$tag: $params_key: no parameter screen"
        show_screen
        return 1
    fi
    pass "$tag: $params_key opens the parameter screen"
    # Back in the menu the program sends ESC: the device answers with its status line.
    keys F2
    expect_end "$tag: F2 leaves it; the device gets ESC and answers" "$status" "" "*" || return
}

# --- run 1: function keys, tmux's key names, a transfer, Alt-F10 ---
start_session keys
if connect keys "$STATUS_LINE"; then
    device_keys keys
    dialogs keys S-F9 M-F9 "58zz bereit  ROM-Typ 2716  Puffer 2 KB"
    transfer
    leave keys M-F10
fi
end_session keys

# --- run 2: the Esc alternatives of the upload, parameter and exit keys ---
start_session escapes
if connect escapes "$STATUS_LINE"; then
    dialogs escapes "Escape u" "Escape p" "$STATUS_LINE"
    leave escapes Escape q
fi
end_session escapes

echo "took $(milliseconds_since "$STARTED") ms"
finish
