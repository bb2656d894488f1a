# The real program against 58zz-sim on a pty, in a tmux pane: the device's status line and
# prompt in the message window, the function keys with their labels and the device's
# answers, the Esc alternatives, the upload, parameter and exit keys by tmux's own key
# names, an Intel HEX file uploaded to the device and downloaded back, and the way out
# with exit status 0 and the terminal settings as before.
#
# Run as: bash device_session.sh <path-to-58zz-pc> <source-dir>; 58zz-sim and the sample
# menu (demo/58ZZ) are looked for beside 58zz-pc.
source "$(dirname "$0")/lib/device.bash"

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
    expect_end "F3: the label and the device's ROM type list" "*Rom-Type $ROM_LIST" "" "*" || return
    keys 4
    expect_end "a digit chooses a ROM type" "*Rom-Type $ROM_LIST" "" \
        "*4 ROM-Typ 27128  Puffer 16 KB" "" "*" || return
    keys Escape 3
    expect_end "Esc, 3 a tenth of a second later, works like F3" "*4 ROM-Typ 27128  Puffer 16 KB" "" \
        "*Rom-Type $ROM_LIST" "" "*" || return
    # The smallest type keeps the download short: 2 KB.
    keys 1
    expect_end "the digit 1 chooses the 2716" "*Rom-Type $ROM_LIST" "" \
        "*1 ROM-Typ 2716  Puffer 2 KB" "" "*" || return
}

# --- the upload dialog and the parameter screen, by the keys given (tmux words) ---
dialogs() {
    local tag=$1 upload_key=$2 params_key=$3 status=$4
    keys $upload_key
    if ! window_shows 5 "*$UPLOAD_PROMPT"; then
        fail "$tag: $upload_key: no upload prompt"
        show_window
        return 1
    fi
    keys Enter
    expect_end "$tag: $upload_key opens the upload prompt, Enter alone cancels it" \
        "*$UPLOAD_PROMPT" "" || return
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

# --- Intel HEX ---
# Writes count records of per bytes from address 0 and the end record, CR LF line ends.
make_hex() {
    local file=$1 count=$2 per=$3 r i address sum byte line
    : > "$file"
    for ((r = 0; r < count; r++)); do
        address=$((r * per))
        printf -v line ':%02X%04X00' "$per" "$address"
        sum=$((per + (address >> 8) + (address & 255)))
        for ((i = 0; i < per; i++)); do
            byte=$(((((address + i) * 167 + 13) ^ ((address + i) >> 3)) & 255))
            printf -v line '%s%02X' "$line" "$byte"
            sum=$((sum + byte))
        done
        printf '%s%02X\r\n' "$line" $(((256 - sum % 256) % 256)) >> "$file"
    done
    printf ':00000001FF\r\n' >> "$file"
}

# Decodes an Intel HEX file with LF line ends into the array named by the second argument
# (address -> byte): data records, then the end record as the last line. Sets HEX_RECORDS,
# or HEX_ERROR and returns 1.
decode_hex() {
    local file=$1 line number=0 length address type sum i ended=0
    local -n memory=$2
    HEX_RECORDS=0
    HEX_ERROR=
    while IFS= read -r line || [ -n "$line" ]; do
        number=$((number + 1))
        if ((ended)); then HEX_ERROR="line $number: after the end record"; return 1; fi
        if [[ ! $line =~ ^:([0-9A-Fa-f][0-9A-Fa-f]){5,}$ ]]; then
            HEX_ERROR="line $number: not a record: '$line'"; return 1
        fi
        length=$((16#${line:1:2}))
        address=$((16#${line:3:4}))
        type=$((16#${line:7:2}))
        if ((${#line} != 11 + 2 * length)); then
            HEX_ERROR="line $number: length $length does not fit '$line'"; return 1
        fi
        sum=0
        for ((i = 1; i < ${#line}; i += 2)); do sum=$((sum + 16#${line:i:2})); done
        if ((sum % 256 != 0)); then HEX_ERROR="line $number: wrong checksum: '$line'"; return 1; fi
        case $type in
        0)
            for ((i = 0; i < length; i++)); do
                if [ -n "${memory[address + i]+set}" ]; then
                    HEX_ERROR="line $number: address $((address + i)) given twice"; return 1
                fi
                memory[address + i]=$((16#${line:9 + 2 * i:2}))
            done
            ;;
        1)
            ((length == 0)) || { HEX_ERROR="line $number: end record with data"; return 1; }
            ended=1
            ;;
        *) HEX_ERROR="line $number: record type $type"; return 1 ;;
        esac
        HEX_RECORDS=$((HEX_RECORDS + 1))
    done < "$file"
    ((ended)) || { HEX_ERROR="no end record"; return 1; }
}

# --- upload a file, download the buffer back, compare ---
transfer() {
    local up=up.hex down=down.hex lines start elapsed text
    local -a sent=() got=()
    make_hex "$DIR/$up" 8 32
    tr -d '\r' < "$DIR/$up" > "$WORK/up.lf"
    if ! decode_hex "$WORK/up.lf" sent; then
        fail "the test's own HEX file: $HEX_ERROR"
        return 1
    fi
    local records=$HEX_RECORDS bytes=${#sent[@]}
    lines=$(tr -cd '\n' < "$DIR/$up" | wc -c)

    keys S-F9
    window_shows 5 "*$UPLOAD_PROMPT" || { fail "upload: no prompt"; show_window; return 1; }
    keys -l "$up"
    keys Enter
    if ! window_shows 5 "Datei $up sendebereit"; then
        fail "upload: the file is not ready to send"; show_window; return 1
    fi
    window_shows 5 "Offset :" || { fail "upload: no offset prompt"; show_window; return 1; }
    keys Enter
    start=${EPOCHREALTIME/[.,]/}
    text="Transfer von $up nach $lines Zeilen beendet"
    if ! window_shows 20 "$text"; then
        fail "upload: no '$text' within 20 s"; show_window; return 1
    fi
    elapsed=$(milliseconds_since "$start")
    pass "upload: '$text' after $elapsed ms (a 5 s pause included)"
    text="Empfang o.k.  $records Datensaetze  $bytes Bytes"
    if window_shows 5 "$text"; then
        pass "upload: the device took every record: '$text'"
    else
        fail "upload: the device did not answer '$text'"; show_window
    fi
    for text in abgebrochen Fehler Timeout Pufferueberlauf; do
        window_lines | grep -qF "$text" && { fail "upload: the window shows '$text'"; show_window; }
    done

    keys S-F10
    window_shows 5 "$DOWNLOAD_PROMPT" || { fail "download: no prompt"; show_window; return 1; }
    keys -l "$down"
    keys Enter
    start=${EPOCHREALTIME/[.,]/}
    if ! window_shows 20 "Datei geschlossen."; then
        fail "download: no 'Datei geschlossen.' within 20 s"; show_window; return 1
    fi
    elapsed=$(milliseconds_since "$start")
    pass "download: 'Datei geschlossen.' after $elapsed ms"

    # DOS text mode: each CR LF of the device is stored as CR CR LF, and one Ctrl-Z ends
    # the file.
    local file="$DIR/$down"
    if [ "$(tail -c 1 "$file" | od -An -tx1 | tr -d ' ')" != 1a ] \
        || [ "$(tr -cd '\032' < "$file" | wc -c)" -ne 1 ]; then
        fail "download: the file does not end with one Ctrl-Z (and hold no other)"
    else
        pass "download: one Ctrl-Z at the end"
    fi
    head -c -1 "$file" > "$WORK/down.body"
    local odd
    odd=$(grep -cv $'^[^\r]*\r\r$' "$WORK/down.body")
    if [ "$odd" -ne 0 ] || [ "$(tail -c 1 "$WORK/down.body" | od -An -tx1 | tr -d ' ')" != 0a ]; then
        fail "download: $odd line(s) not ended by CR CR LF, the first:"
        grep -v $'^[^\r]*\r\r$' "$WORK/down.body" | head -n 1 | od -c | head -n 6
    else
        pass "download: every line ends with CR CR LF"
    fi
    tr -d '\r' < "$WORK/down.body" > "$WORK/down.lf"
    if ! decode_hex "$WORK/down.lf" got; then
        fail "download: not Intel HEX: $HEX_ERROR"
        return 1
    fi
    text="Uebertragung nach $HEX_RECORDS Zeilen beendet"
    window_lines | grep -qF "$text" && pass "download: '$text'" \
        || { fail "download: no '$text'"; show_window; }

    # The device sends its whole buffer: 2 KB of the 2716, from address 0 on.
    local highest=-1 address
    for address in "${!got[@]}"; do ((address > highest)) && highest=$address; done
    if [ "${#got[@]}" -eq 2048 ] && [ "$highest" -eq 2047 ]; then
        pass "download: the 2716's buffer, 2048 bytes in $((HEX_RECORDS - 1)) data records"
    else
        fail "download: ${#got[@]} bytes up to address $highest, not the 2716's 2048"
    fi
    local wrong=0 first=
    for address in "${!sent[@]}"; do
        if [ "${got[address]-none}" != "${sent[address]}" ]; then
            wrong=$((wrong + 1))
            [ -n "$first" ] || first=$(printf '%04X: sent %02X, got %s' "$address" "${sent[address]}" "${got[address]-nothing}")
        fi
    done
    if [ "$wrong" -eq 0 ]; then
        pass "download: the $bytes bytes uploaded came back unchanged"
    else
        fail "download: $wrong of $bytes uploaded bytes differ, first at $first"
    fi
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
