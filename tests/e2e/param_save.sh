# Saving the parameter file (F1 on the parameter screen) as another user than root, in
# the folders and files where a new file cannot take the old one's place: the save writes
# the file in place there, where the user may write it; a file the user may not write keeps
# its message on the screen until a key, names the reason in the status row and on the
# shell at the end; a plain folder still gets a new file (another inode, the mode kept).
#
# Run as: bash param_save.sh <path-to-58zz-pc> <source-dir>
source "$(dirname "$0")/lib/session.bash"

if [ "$(id -u)" != 0 ]; then
    echo "SKIPPED: run as root, to save as another user (nobody) in folders of root's"
    exit 0
fi
USER_NAME=nobody
USER_GROUP=$(id -gn "$USER_NAME")
AS_USER="setpriv --reuid=$USER_NAME --regid=$USER_GROUP --clear-groups"

# The other user reaches the work folder (the menu file, the configuration folder).
chmod 755 "$WORK"

PROMPT="F1(Init + Speichern)"
MENU="╔══ MENÜ 58zz ══╗"
MESSAGE="Fehler beim Eroeffnen von COM1DEF !"
# The demo file with something after its values: a save writes the values alone, so the
# saved file differs from what was there.
SAVED_FROM="$WORK/COM1DEF.given"
{ cat "$SRC/demo/COM1DEF"; printf ' 1 2 3'; } > "$SAVED_FROM"

inode() { stat -c %i "$1"; }

# A fresh folder with the menu and the given COM1DEF, owned as told, of the mode told.
make_folder() {
    local dir=$1 owner=$2 mode=$3
    rm -rf "$dir"
    mkdir -p "$dir"
    make_menu "$dir"
    cp "$SAVED_FROM" "$dir/COM1DEF"
    chown "$owner" "$dir"
    chmod "$mode" "$dir"
}

# Runs the program as the other user in the folder, opens the parameter screen, saves
# with F1 and J. True once the save is reported done.
save_as_user() {
    local name=$1 dir=$2
    start_program "$dir" 80 26 $AS_USER
    wait_for_text "Keine Verbindung zum 58zz" 8 || { fail "$name: no connection wait"; show_screen; return 1; }
    type_keys M-F9
    wait_for_text "$PROMPT" 6 || { fail "$name: no parameter screen"; show_screen; return 1; }
    type_keys F1
    wait_for_text "Ueberschreiben (J/N)" 6 || { fail "$name: no question before overwriting"; show_screen; return 1; }
    type_keys J
}

leave() {
    local name=$1 status
    type_keys M-F10
    status=$(wait_for_exit 5) && [ "$status" = 0 ] || { fail "$name: Alt-F10: status '${status:-still running}'"; show_screen; }
}

# A plain folder of the user's: replaced by a new file with the old one's mode. Its saved
# file is what every other save must give, byte for byte.
DIR="$WORK/plain"
make_folder "$DIR" "$USER_NAME:$USER_GROUP" 755
chown "$USER_NAME:$USER_GROUP" "$DIR/COM1DEF"
chmod 640 "$DIR/COM1DEF"
before=$(inode "$DIR/COM1DEF")
if save_as_user "plain folder" "$DIR" && wait_for_text "o.k.  gespeichert." 6; then
    wait_for_text "$MENU" 8 || fail "plain folder: no menu after the save"
    leave "plain folder"
    EXPECTED="$WORK/COM1DEF.expected"
    cp "$DIR/COM1DEF" "$EXPECTED"
    if [ "$(inode "$DIR/COM1DEF")" != "$before" ] && [ "$(stat -c %a "$DIR/COM1DEF")" = 640 ] \
        && ! cmp -s "$EXPECTED" "$SAVED_FROM" && [ "$(ls -A "$DIR" | wc -l)" = 2 ]; then
        pass "plain folder: replaced by a new file with the mode kept"
    else
        fail "plain folder: inode $before -> $(inode "$DIR/COM1DEF"), mode $(stat -c %a "$DIR/COM1DEF"), files: $(ls -A "$DIR" | tr '\n' ' ')"
    fi
else
    fail "plain folder: the save was not reported done"
    show_screen
    finish
fi

# Saved in place: the same inode, the owner as it was, the data byte for byte what a save
# gives. name | folder owner | folder mode | file owner | file mode | second name
cases=(
    "folder not writable|root:root|755|$USER_NAME:$USER_GROUP|644|"
    "sticky folder, another owner's file|root:root|1777|root:root|666|"
    "hard-linked COM1DEF|$USER_NAME:$USER_GROUP|755|$USER_NAME:$USER_GROUP|644|COM1DEF.link"
)
for row in "${cases[@]}"; do
    IFS='|' read -r name folder_owner folder_mode file_owner file_mode second <<<"$row"
    DIR="$WORK/case"
    make_folder "$DIR" "$folder_owner" "$folder_mode"
    chown "$file_owner" "$DIR/COM1DEF"
    chmod "$file_mode" "$DIR/COM1DEF"
    [ -n "$second" ] && ln "$DIR/COM1DEF" "$DIR/$second"
    before=$(inode "$DIR/COM1DEF")
    if ! save_as_user "$name" "$DIR"; then continue; fi
    if ! wait_for_text "o.k.  gespeichert." 6; then
        fail "$name: the save was not reported done"
        show_screen
        leave "$name"
        continue
    fi
    wait_for_text "$MENU" 8 || fail "$name: no menu after the save"
    leave "$name"
    ok=1
    [ "$(inode "$DIR/COM1DEF")" = "$before" ] || { ok=0; echo "inode $before -> $(inode "$DIR/COM1DEF")"; }
    [ "$(stat -c %U:%G:%a "$DIR/COM1DEF")" = "$file_owner:$file_mode" ] \
        || { ok=0; echo "owner and mode: $(stat -c %U:%G:%a "$DIR/COM1DEF")"; }
    cmp "$EXPECTED" "$DIR/COM1DEF" || ok=0
    [ -z "$second" ] || cmp "$EXPECTED" "$DIR/$second" || ok=0
    ls -A "$DIR" | grep -q '^\.COM1DEF\.' && { ok=0; echo "a temporary file is left"; }
    if [ "$ok" = 1 ]; then
        pass "$name: written in place${second:+, both names see the new data}"
    else
        fail "$name: not written in place as it should be"
    fi
done

# A file of root's the user may not write, and a link to it: the message stays until a
# key, the status row and the shell at the end say why, and the file is as it was.
for via in file symlink; do
    name="COM1DEF not writable ($via)"
    DIR="$WORK/case"
    make_folder "$DIR" "$USER_NAME:$USER_GROUP" 755
    chmod 644 "$DIR/COM1DEF"
    if [ "$via" = symlink ]; then
        mv "$DIR/COM1DEF" "$WORK/root-params"
        ln -s "$WORK/root-params" "$DIR/COM1DEF"
    fi
    TARGET=$(readlink -f "$DIR/COM1DEF")
    if ! save_as_user "$name" "$DIR"; then continue; fi
    NOTE="COM1DEF not saved: Permission denied"
    if wait_for_text "$MESSAGE" 6 && sleep 3 && screen_text | grep -qF "$MESSAGE" \
        && ! screen_text | grep -qF "$PROMPT"; then
        pass "$name: the message stays on the screen"
    else
        fail "$name: the message did not stay"
        show_screen
    fi
    if screen_text | sed -n 26p | grep -qF "$NOTE"; then
        pass "$name: the status row says why"
    else
        fail "$name: status row '$(screen_text | sed -n 26p)'"
    fi
    type_keys x
    if wait_for_text "$MENU" 6 && ! screen_text | grep -qF "$MESSAGE"; then
        pass "$name: a key ends the message"
    else
        fail "$name: a key did not end the message"
        show_screen
    fi
    leave "$name"
    if wait_for_text "58zz-pc: $NOTE" 3; then
        pass "$name: the shell shows why at the end"
    else
        fail "$name: no note on the shell"
        show_screen
    fi
    if cmp -s "$TARGET" "$SAVED_FROM" && { [ "$via" = file ] || [ -L "$DIR/COM1DEF" ]; } \
        && [ "$(ls -A "$DIR" | wc -l)" = 2 ]; then
        pass "$name: the file is as it was"
    else
        fail "$name: the file or its folder changed: $(ls -A "$DIR" | tr '\n' ' ')"
    fi
done

finish
