# tools/run-demo.sh on a machine with only the compiler, CMake and ncurses (no GoogleTest,
# no gensio), in a fresh copy of the source tree: the configuration says the tests and the
# network ports are left out, the build shows its progress, the script names the demo
# folder ($XDG_CACHE_HOME/58zz-pc/demo) before the screen opens, and the program reaches
# the simulated device's prompt. A second run reuses the folder and keeps what the user
# left there. The program refuses a network port with the reason. Then the installation
# works from that build.
#
# GoogleTest and gensio are hidden by a toolchain file given in the environment, which
# CMake reads for a new build folder: it disables find_package(GTest), and points
# pkg-config at an empty folder, so that it finds no libgensio.pc.
#
# Run as: bash run_demo.sh <path-to-58zz-pc> <source-dir>
source "$(dirname "$0")/lib/device.bash"

TREE="$WORK/tree"
mkdir -p "$TREE"
# The sources as a fresh clone has them: no build folders, no history.
tar -C "$SRC" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$TREE" -xf - \
    || { fail "cannot copy the source tree"; finish; }
mkdir -p "$WORK/no-pkgconfig"
printf 'set(CMAKE_DISABLE_FIND_PACKAGE_GTest ON)\nset(ENV{PKG_CONFIG_LIBDIR} "%s")\n' \
    "$WORK/no-pkgconfig" > "$WORK/bare.cmake"
CACHE_HOME="$WORK/cache"
FOLDER="$CACHE_HOME/58zz-pc/demo"

BIN="$TREE/tools/run-demo.sh"
PROGRAM_ARGS=""
history_text() { tm capture-pane -p -S -1000 2>/dev/null; }

run_demo() {  # tag, seconds for the build
    local tag=$1 seconds=$2 status
    # Four jobs: the other tests running beside this one keep their share of the machine.
    start_program "$WORK" 80 25 "XDG_CACHE_HOME=$CACHE_HOME" "CMAKE_TOOLCHAIN_FILE=$WORK/bare.cmake" \
        CMAKE_BUILD_PARALLEL_LEVEL=4
    if window_ends_with "$seconds" "$STATUS_LINE" "" "*"; then
        pass "$tag: the simulated device's status line and prompt"
    else
        fail "$tag: no prompt from the device"
        history_text | tail -n 30
        return 1
    fi
    keys M-F10
    if status=$(wait_for_exit 5); then
        [ "$status" = 0 ] && pass "$tag: Alt-F10 ends it, exit status 0" \
            || fail "$tag: exit status $status"
    else
        fail "$tag: Alt-F10 did not end the program"
    fi
    history_text > "$WORK/history-$tag"
    grep -qF "Demo folder: $FOLDER" "$WORK/history-$tag" \
        && pass "$tag: names the demo folder before the screen opens" \
        || fail "$tag: does not name $FOLDER"
}

# The first run configures and builds from nothing.
if run_demo first 300; then
    grep -qF "GoogleTest not found" "$WORK/history-first" \
        && pass "first: the configuration says the tests are left out" \
        || fail "first: no notice of the tests left out"
    grep -Eq '^\[ *[0-9]+%\] ' "$WORK/history-first" \
        && pass "first: the build shows its progress" \
        || fail "first: no build progress shown"
    [ -f "$FOLDER/58ZZ" ] && [ -f "$FOLDER/COM1DEF" ] \
        && pass "first: the demo folder holds 58ZZ and COM1DEF" \
        || fail "first: 58ZZ or COM1DEF missing in $FOLDER"
    [ -e "$TREE/build/tests" ] && fail "first: tests were configured without GoogleTest"
    grep -qF "gensio not found" "$WORK/history-first" \
        && pass "first: the configuration says the network ports are left out" \
        || fail "first: no notice of the network ports left out"

    # A network port, well formed, is refused at once with the reason: a usage error.
    out=$("$TREE/build/58zz-pc" rfc2217://127.0.0.1:2217 2>&1 </dev/null); status=$?
    want="58zz-pc: rfc2217://127.0.0.1:2217: this build has no network ports: built without libgensio-dev"
    [ "$status" = 2 ] && [ "${out#"$want"}" != "$out" ] \
        && pass "without gensio: a network port is refused, exit status 2" \
        || fail "without gensio: rfc2217:// gave status $status: $out"
    if command -v readelf >/dev/null 2>&1; then
        readelf -d "$TREE/build/58zz-pc" | grep -q 'NEEDED.*gensio' \
            && fail "without gensio: the program still links gensio"
    fi

    # What the user leaves in the folder stays: a file of theirs, and a parameter file of
    # theirs (300 baud; the simulated device follows it).
    echo kept > "$FOLDER/mine.hex"
    sed -i '1s/^2580 /12c /' "$FOLDER/COM1DEF"
    cp "$FOLDER/COM1DEF" "$WORK/COM1DEF.user"
    if run_demo second 60; then
        [ -f "$FOLDER/mine.hex" ] && cmp -s "$FOLDER/COM1DEF" "$WORK/COM1DEF.user" \
            && pass "second: the same folder, with the user's files as they were" \
            || fail "second: the user's files in $FOLDER were changed"
        [ "$(find "$CACHE_HOME/58zz-pc" -mindepth 1 -maxdepth 1 | wc -l)" = 1 ] \
            || fail "second: more than one folder under $CACHE_HOME/58zz-pc"
    fi

    # The installation from the same build needs nothing more.
    if cmake --build "$TREE/build" -j 4 > "$WORK/build-all.log" 2>&1 \
        && cmake --install "$TREE/build" --prefix "$WORK/prefix" > "$WORK/install.log" 2>&1; then
        [ -x "$WORK/prefix/bin/58zz-pc" ] && ls "$WORK/prefix/share/man/man1/58zz-pc.1"* >/dev/null 2>&1 \
            && pass "cmake --install without GoogleTest and gensio: the program and its manual page" \
            || fail "cmake --install without GoogleTest and gensio: files missing"
    else
        fail "building or installing without GoogleTest and gensio failed:"
        tail -n 20 "$WORK/build-all.log" "$WORK/install.log"
    fi
fi

finish
