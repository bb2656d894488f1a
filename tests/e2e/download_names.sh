# The download's file name on the real program with its simulated device (--simulate):
# control characters typed into the name (Ctrl-A, Tab) beep and are no part of it, and a
# name that is a symbolic link pointing to nothing gets the overwrite question: N leaves
# nothing behind, J writes the download where the link points, through the link.
#
# Run as: bash download_names.sh <path-to-58zz-pc> <source-dir>
source "$(dirname "$0")/lib/device.bash"

PROGRAM_ARGS="--simulate"
ELSEWHERE="$WORK/elsewhere"
mkdir -p "$ELSEWHERE"
ln -s "$ELSEWHERE/out.hex" "$DIR/link.hex"
before=$(ls -A "$DIR")

start_program "$DIR" 80 25
if ! window_ends_with 10 "$STATUS_LINE" "" "*"; then
    fail "no status line and prompt from the simulated device"; show_window; finish
fi

# The name typed with control characters in it: the question names it without them.
keys S-F10
window_shows 10 "$DOWNLOAD_PROMPT" || { fail "no download prompt"; show_window; finish; }
keys C-a -l link Tab -l .hex
sleep 0.5
[ "$(tm display -p '#{window_bell_flag}')" = 1 ] && pass "Ctrl-A and Tab in the name beep" \
    || fail "no beep for Ctrl-A and Tab in the name"
keys Enter
if window_shows 5 "Datei link.hex besteht, ueberschreiben? (J/N)"; then
    pass "a dangling link, named without the control characters: the overwrite question"
else
    fail "no overwrite question for a dangling link"; show_window
fi
keys n
sleep 0.5
[ -e "$ELSEWHERE/out.hex" ] && fail "N: the file was created where the link points"
[ "$(ls -A "$DIR")" = "$before" ] && pass "N: no file is left in the folder" \
    || fail "N: the folder holds $(ls -A "$DIR" | tr '\n' ' ')"

keys S-F10
window_shows 10 "$DOWNLOAD_PROMPT" || { fail "no second download prompt"; show_window; finish; }
keys -l link.hex Enter
window_shows 5 "Datei link.hex besteht, ueberschreiben? (J/N)" || { fail "no question the second time"; show_window; }
keys J
if window_shows 30 "Zeilen beendet"; then
    pass "J: the download ends"
else
    fail "J: the download did not end"; show_window
fi
if [ -L "$DIR/link.hex" ] && [ -s "$ELSEWHERE/out.hex" ] && head -c 1 "$ELSEWHERE/out.hex" | grep -qF ':'; then
    pass "J: written through the link, which stays a link"
else
    fail "J: not written through the link: $(ls -l "$DIR/link.hex" "$ELSEWHERE" 2>&1)"
fi
[ "$(ls -A "$DIR")" = "$before" ] || fail "J: the folder holds $(ls -A "$DIR" | tr '\n' ' ')"

keys M-F10
status=$(wait_for_exit 5) && [ "$status" = 0 ] && pass "Alt-F10: exit status 0" \
    || fail "Alt-F10: status '${status:-none}'"
check_terminal_restored "download names"

finish
