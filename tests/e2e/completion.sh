# The bash completion of 58zz-pc and 58zz-sim, in a real bash with bash-completion: the
# options (every long option that --help names), the serial ports that `58zz-pc --list`
# finds for the port, a network port's scheme, file names for --log and --link and for a
# port that is no serial port there is (a pty's link).
#
# Run as: bash completion.sh <path-to-58zz-pc> <source-dir>; 58zz-sim is looked for beside
# 58zz-pc. Needs bash-completion.

set -u

BIN=$(readlink -f "${1:?path to 58zz-pc}")
SRC=$(readlink -f "${2:?source directory}")
SIM="$(dirname "$BIN")/58zz-sim"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/58zz-completion-e2e.XXXXXX")
FAILURES=0
trap 'rm -rf "$WORK"' EXIT

fail() { echo "FAIL: $*"; FAILURES=$((FAILURES + 1)); }
pass() { echo "ok: $*"; }

BASH_COMPLETION=/usr/share/bash-completion/bash_completion
if [ ! -f "$BASH_COMPLETION" ]; then
    echo "FAIL: $BASH_COMPLETION missing (Debian package bash-completion)"
    exit 1
fi

# What the completion function offers for a command line whose last word is being typed,
# one a line, sorted. The words are split as readline splits them: at blanks, and with
# '=' and ':' words of their own. Run in a bash of its own with bash-completion loaded.
offers() {  # completion file, function, command line...
    local file=$1 function=$2
    shift 2
    bash -c '
        source "$1" && source "$2" || exit 1
        function=$3
        shift 3
        COMP_LINE="$*"
        COMP_POINT=${#COMP_LINE}
        COMP_WORDS=()
        for word in "$@"; do
            while [[ $word =~ ^([^=:]*)([=:]+)(.*)$ ]]; do
                [[ -n ${BASH_REMATCH[1]} ]] && COMP_WORDS+=("${BASH_REMATCH[1]}")
                COMP_WORDS+=("${BASH_REMATCH[2]}")
                word=${BASH_REMATCH[3]}
            done
            COMP_WORDS+=("$word")
        done
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMPREPLY=()
        "$function" 2>/dev/null  # compopt complains outside of readline
        printf "%s\n" "${COMPREPLY[@]}" | sed "/^\$/d" | sort
    ' offers "$BASH_COMPLETION" "$file" "$function" "$@"
}

# The long options in a program's --help, from its "Options:" part.
help_options() {
    "$1" --help | sed -n '/^Options:/,/^$/p' | grep -E '^  [-A-Z]' \
        | grep -oE '(^|[ ,])--[a-z][a-z-]*' | tr -d ' ,' | sort -u
}

expect() {  # what, expected (lines), actual (lines)
    if [ "$2" = "$3" ]; then
        pass "$1: $(tr '\n' ' ' <<<"$3")"
    else
        fail "$1: expected [$(tr '\n' ' ' <<<"$2")], offered [$(tr '\n' ' ' <<<"$3")]"
    fi
}

PC="$SRC/completion/58zz-pc"
SIM_COMPLETION="$SRC/completion/58zz-sim"

# The options: exactly the long ones --help names; the short ones after a lone '-'.
expect "58zz-pc --<TAB>" "$(help_options "$BIN")" "$(offers "$PC" _58zz_pc "$BIN" --)"
expect "58zz-pc --i<TAB>" "--ignore-modem-lines" "$(offers "$PC" _58zz_pc "$BIN" --i)"
expect "58zz-pc -<TAB> has the short forms" "-V -h -l -p" \
    "$(offers "$PC" _58zz_pc "$BIN" - | grep -v '^--' | tr '\n' ' ' | sed 's/ $//')"

# The ports, from a program whose --list names two ports (one with a stable name) as
# 58zz-pc prints them.
STUB="$WORK/bin/58zz-pc"
mkdir -p "$WORK/bin"
cat > "$STUB" <<'STUB_END'
#!/bin/sh
[ "$1" = --list ] || exit 2
printf '%s\n' '/dev/ttyS0      serial' '/dev/ttyUSB3    FTDI FT232R USB UART (ftdi_sio)' \
    '    /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K5-if00-port0' '/dev/ttyACM0'
STUB_END
chmod +x "$STUB"
BY_ID=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K5-if00-port0
expect "58zz-pc <TAB>: the ports --list names and the network schemes" \
    "$(printf '%s\n' $BY_ID /dev/ttyACM0 /dev/ttyS0 /dev/ttyUSB3 rfc2217:// tcp:// | sort)" \
    "$(offers "$PC" _58zz_pc "$STUB" "")"
expect "58zz-pc /dev/tty<TAB>" "$(printf '%s\n' /dev/ttyACM0 /dev/ttyS0 /dev/ttyUSB3)" \
    "$(offers "$PC" _58zz_pc "$STUB" /dev/tty)"
expect "58zz-pc -p /dev/serial/<TAB>" "$BY_ID" "$(offers "$PC" _58zz_pc "$STUB" -p /dev/serial/)"
expect "58zz-pc --port=/dev/ttyU<TAB>" "/dev/ttyUSB3" "$(offers "$PC" _58zz_pc "$STUB" --port=/dev/ttyU)"
expect "58zz-pc --log x -- /dev/ttyA<TAB>" "/dev/ttyACM0" \
    "$(offers "$PC" _58zz_pc "$STUB" --log x -- /dev/ttyA)"
expect "58zz-pc --simulate --ignore-modem-lines /dev/ttyS<TAB>" "/dev/ttyS0" \
    "$(offers "$PC" _58zz_pc "$STUB" --simulate --ignore-modem-lines /dev/ttyS)"
expect "58zz-pc rf<TAB>" "rfc2217://" "$(offers "$PC" _58zz_pc "$STUB" rf)"
# With the colon a word of its own, readline replaces only what follows it.
expect "58zz-pc tcp:<TAB>" "//" "$(offers "$PC" _58zz_pc "$STUB" tcp:)"

# A port that is no serial port there is: a file name (a link to a pty).
touch "$WORK/pty-link" "$WORK/device.log"
expect "58zz-pc \$WORK/pty<TAB>" "$WORK/pty-link" "$(offers "$PC" _58zz_pc "$STUB" "$WORK/pty")"
expect "58zz-pc --log \$WORK/dev<TAB>" "$WORK/device.log" \
    "$(offers "$PC" _58zz_pc "$STUB" --log "$WORK/dev")"
expect "58zz-pc --log=\$WORK/dev<TAB>" "$WORK/device.log" \
    "$(offers "$PC" _58zz_pc "$STUB" "--log=$WORK/dev")"
expect "58zz-pc --help <TAB>: nothing" "" "$(offers "$PC" _58zz_pc "$STUB" --help "")"

# The real program: every device its --list names is offered for /dev/.
listed=$("$BIN" --list | awk '$1 ~ /^\/dev\// { print $1 }' | sort)
offered=$(offers "$PC" _58zz_pc "$BIN" /dev/)
missing=$(comm -23 <(echo "$listed") <(echo "$offered") | sed '/^$/d')
if [ -z "$missing" ]; then
    pass "58zz-pc /dev/<TAB> with the real program: [$(tr '\n' ' ' <<<"$listed")] all offered"
else
    fail "58zz-pc /dev/<TAB> with the real program lacks [$(tr '\n' ' ' <<<"$missing")]"
fi

# 58zz-sim.
if [ -x "$SIM" ]; then
    expect "58zz-sim --<TAB>" "$(help_options "$SIM")" "$(offers "$SIM_COMPLETION" _58zz_sim "$SIM" --)"
    expect "58zz-sim --baud 96<TAB>" "9600" "$(offers "$SIM_COMPLETION" _58zz_sim "$SIM" --baud 96)"
    expect "58zz-sim --baud=11<TAB>" "115200" "$(offers "$SIM_COMPLETION" _58zz_sim "$SIM" --baud=11)"
    expect "58zz-sim --link \$WORK/pty<TAB>" "$WORK/pty-link" \
        "$(offers "$SIM_COMPLETION" _58zz_sim "$SIM" --link "$WORK/pty")"
    expect "58zz-sim --echo --u<TAB>" "--unpaced" "$(offers "$SIM_COMPLETION" _58zz_sim "$SIM" --echo --u)"
else
    fail "no 58zz-sim beside $BIN"
fi

# Loaded the way bash-completion loads it, by the program's name, it completes that name.
if bash -c 'source "$1"; source "$2"; complete -p 58zz-pc' x "$BASH_COMPLETION" "$PC" \
    | grep -q -- '-F _58zz_pc 58zz-pc$'; then
    pass "complete -F _58zz_pc 58zz-pc"
else
    fail "the completion file does not register _58zz_pc for 58zz-pc"
fi

echo "completion: $FAILURES failure(s)"
[ "$FAILURES" -eq 0 ]
