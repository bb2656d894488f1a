# A scripted session on a terminal (tmux) without --headless: the screen is drawn as usual
# while the script plays (its keys reach the device and the window shows the answers),
# what the script prints comes on the shell after the screen is gone, and its os.exit(n)
# is the exit status with the terminal put back. A script that waits for a long time does
# so without using the CPU.
#
# Run as: bash script_screen.sh <path-to-58zz-pc> <source-dir>
source "$(dirname "$0")/lib/device.bash"

cat > "$DIR/play.lua" <<'LUA'
zz.key("F3")
local first = zz.expect("1=(%d+)")
zz.sleep(4)
print("first type " .. tostring(first))
os.exit(7)
LUA
PROGRAM_ARGS="--simulate --script play.lua"
start_program "$DIR" 80 26
if wait_for_text "ROM-Typ  1=2716" 20; then
    pass "the screen is drawn while the script plays: its F3 brought the device's list"
else
    fail "no ROM type list on the screen"
    show_screen
fi
# The script sleeps: the program idles (a generous bound, CPU ticks of 10 ms over 2 s).
pid=$(program_pid)
if [ -n "$pid" ]; then
    before=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
    sleep 2
    after=$(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null || echo "$before")
    if [ $((after - before)) -le 20 ]; then
        pass "a sleeping script leaves the program idle ($((after - before)) ticks in 2 s)"
    else
        fail "a sleeping script: $((after - before)) CPU ticks in 2 s"
    fi
else
    fail "the program is not found"
fi
status=$(wait_for_exit 20)
if [ "$status" = 7 ]; then
    pass "os.exit(7) is the exit status"
else
    fail "exit status '$status', not 7"
fi
if screen_text | grep -qF "first type 2716"; then
    pass "what the script printed is on the shell after the screen"
else
    fail "the script's print is not on the shell"
    show_screen
fi
check_terminal_restored "a scripted session"
finish
