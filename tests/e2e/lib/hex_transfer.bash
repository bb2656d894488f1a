# The round trip of an Intel HEX file through the device, for the tests that source
# lib/device.bash: a file made here uploaded with Shift-F9, the device's buffer downloaded
# back with Shift-F10 (the 2716's 2 KB: the test chooses that ROM type first), the file
# checked as DOS text mode stores it and every uploaded byte compared.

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
    window_shows 15 "$UPLOAD_PROMPT" || { fail "upload: no prompt"; show_window; return 1; }
    keys -l "$up"
    keys Enter
    if ! window_shows 5 "Datei $up sendebereit"; then
        fail "upload: the file is not ready to send"; show_window; return 1
    fi
    window_shows 15 "Offset :" || { fail "upload: no offset prompt"; show_window; return 1; }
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
    window_shows 15 "$DOWNLOAD_PROMPT" || { fail "download: no prompt"; show_window; return 1; }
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
