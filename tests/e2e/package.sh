# The Debian package and the installation: cpack -G DEB in the build directory of the
# program under test, the package's files and control fields, the programs run from the
# unpacked package, and cmake --install into a scratch prefix with the same files; the
# installed programs, started in an empty folder, find their own sample menu and (a build
# with network ports) reach a network port; lintian finds no error or warning in the package.
#
# Run as: bash package.sh <path-to-58zz-pc> <source-dir>

# BIN, SRC, the scratch folder WORK, pass and fail, and the program in tmux.
source "$(dirname "$0")/lib/session.bash"
BUILD=$(dirname "$BIN")
# Ends at once: the checks after this one would only repeat its failure.
give_up() { fail "$*"; echo "package: $FAILURES failure(s)"; exit 1; }

if ! command -v dpkg-deb >/dev/null 2>&1; then
    echo "SKIPPED: dpkg-deb is not installed (Debian package dpkg), no package to check"
    exit 0
fi
command -v cpack >/dev/null 2>&1 || give_up "cpack is not on the PATH"
[ -f "$BUILD/CPackConfig.cmake" ] \
    || give_up "no CPackConfig.cmake in $BUILD: the build was configured without cmake/packaging.cmake"

# The version: project() in the top CMakeLists.txt, the one place it is set.
VERSION=$(sed -n 's/^project(58zz-pc VERSION \([0-9][0-9.]*\).*/\1/p' "$SRC/CMakeLists.txt")
[ -n "$VERSION" ] || give_up "no version in project() of $SRC/CMakeLists.txt"
echo "project version $VERSION"

# The package goes to the scratch directory, and so does CPack's staging tree.
if ! (cd "$BUILD" && cpack -G DEB -B "$WORK/pkg") > "$WORK/cpack.log" 2>&1; then
    cat "$WORK/cpack.log"
    give_up "cpack -G DEB"
fi
shopt -s nullglob
debs=("$WORK"/pkg/*.deb)
shopt -u nullglob
[ ${#debs[@]} -eq 1 ] || { cat "$WORK/cpack.log"; give_up "cpack made ${#debs[@]} packages, not one"; }
DEB=${debs[0]}
pass "cpack -G DEB made $(basename "$DEB")"

ARCH=""
command -v dpkg >/dev/null 2>&1 && ARCH=$(dpkg --print-architecture)
if [ -n "$ARCH" ]; then
    [ "$(basename "$DEB")" = "58zz-pc_${VERSION}_${ARCH}.deb" ] \
        && pass "file name 58zz-pc_${VERSION}_${ARCH}.deb" \
        || fail "file name $(basename "$DEB"), not 58zz-pc_${VERSION}_${ARCH}.deb"
fi

# Control fields.
field() { dpkg-deb --field "$DEB" "$1"; }
dpkg-deb --info "$DEB" > "$WORK/info" || give_up "dpkg-deb --info cannot read the package"
check_field() {
    local name=$1 want=$2 got
    got=$(field "$name")
    [ "$got" = "$want" ] && pass "$name: $got" || fail "$name is '$got', not '$want'"
}
check_field Package 58zz-pc
check_field Version "$VERSION"
check_field Section comm
[ -n "$ARCH" ] && check_field Architecture "$ARCH"
# A build with network ports links gensio, and the package depends on its runtime library.
HAVE_NET=0
grep -qx 'ZZ_NETWORK_PORTS:INTERNAL=ON' "$BUILD/CMakeCache.txt" && HAVE_NET=1
depends=$(field Depends)
for lib in libncursesw6 $([ $HAVE_NET = 1 ] && echo libgensio4); do
    if printf '%s\n' "$depends" | tr ',' '\n' | grep -Eq "^ *$lib( |\$)"; then
        pass "Depends names $lib: $depends"
    else
        fail "Depends lacks $lib: '$depends'"
    fi
done
MAINTAINER=$(field Maintainer)
[ -n "$MAINTAINER" ] || fail "no Maintainer"
grep -q '^ Description: ..*' "$WORK/info" && pass "Description" || fail "no Description"

# lintian, as Debian's archive checks a package: no error or warning.
if command -v lintian >/dev/null 2>&1; then
    if lintian --fail-on error,warning "$DEB" > "$WORK/lintian.log" 2>&1; then
        pass "lintian: no error or warning"
    else
        fail "lintian finds errors or warnings:"
        grep -E '^[EW]: ' "$WORK/lintian.log" || cat "$WORK/lintian.log"
    fi
else
    echo "note: lintian is not installed (Debian package lintian); the package is not linted"
fi

# Files: paths and modes.
dpkg-deb --contents "$DEB" > "$WORK/contents" || give_up "dpkg-deb --contents"
has_file() {  # path in the package, mode
    local path=$1 mode=$2 line
    line=$(awk -v p="./usr/$path" '$NF == p' "$WORK/contents")
    if [ -z "$line" ]; then
        fail "the package lacks /usr/$path"
    elif [ "${line%% *}" != "$mode" ]; then
        fail "/usr/$path has mode ${line%% *}, not $mode"
    else
        pass "/usr/$path ($mode)"
    fi
}
has_file bin/58zz-pc -rwxr-xr-x
HAVE_SIM=0
if [ -x "$BUILD/58zz-sim" ]; then
    HAVE_SIM=1
    has_file bin/58zz-sim -rwxr-xr-x
fi
for page in 58zz-pc.1 $([ $HAVE_SIM = 1 ] && echo 58zz-sim.1); do
    if grep -q "\./usr/share/man/man1/$page\.gz$" "$WORK/contents"; then
        has_file "share/man/man1/$page.gz" -rw-r--r--
    else
        has_file "share/man/man1/$page" -rw-r--r--
    fi
done
has_file share/bash-completion/completions/58zz-pc -rw-r--r--
[ $HAVE_SIM = 1 ] && has_file share/bash-completion/completions/58zz-sim -rw-r--r--
has_file share/58zz-pc/58ZZ -rw-r--r--
has_file share/58zz-pc/COM1DEF -rw-r--r--
for doc in README.md copyright changelog.gz examples/program.lua examples/read.lua; do
    has_file "share/doc/58zz-pc/$doc" -rw-r--r--
done
if awk '{ print $2 }' "$WORK/contents" | grep -qv '^root/root$'; then
    fail "files not owned by root/root: $(awk '$2 != "root/root"' "$WORK/contents" | head -3)"
else
    pass "every file owned by root/root"
fi

# The unpacked package: the programs start and tell the project's version, the manual
# pages carry it and format cleanly.
ROOT="$WORK/root"
dpkg-deb -x "$DEB" "$ROOT" || give_up "dpkg-deb -x"
check_version() {  # program
    local out
    if out=$("$ROOT/usr/bin/$1" --version 2>&1); then
        [ "$out" = "$1 $VERSION" ] && pass "unpacked $1 --version: $out" \
            || fail "unpacked $1 --version says '$out', not '$1 $VERSION'"
    else
        fail "unpacked $1 --version: exit status $?: $out"
    fi
}
check_version 58zz-pc
[ $HAVE_SIM = 1 ] && check_version 58zz-sim

# An installed program started in an empty folder shows the sample menu of its own
# installation: the one beside its bin folder, not the one of the prefix the build was
# configured for. The parameters come from the user's folder (else the parameter screen
# would come first), which holds no menu.
EMPTY="$WORK/empty"
mkdir -p "$EMPTY" "$WORK/home" "$XDG_CONFIG_HOME/58zz-pc"
cp "$SRC/demo/COM1DEF" "$XDG_CONFIG_HOME/58zz-pc/" || give_up "no demo/COM1DEF in $SRC"
finds_sample_menu() {  # installed program, what it is
    BIN=$1
    start_program "$EMPTY" 80 25 "HOME=$WORK/home"
    if wait_for_text "58zz  Programmiergerät" 8; then
        pass "$2 in an empty folder shows its sample menu"
        tm send-keys M-F10
        status=$(wait_for_exit 5) && [ "$status" = 0 ] || fail "$2: Alt-F10: status '${status:-none}'"
    else
        fail "$2 in an empty folder does not show its sample menu"; show_screen
    fi
    "$1" --help | grep -qF "the menu last in $(dirname "$(dirname "$1")")/share/58zz-pc;" \
        && pass "$2 --help names its own sample folder" \
        || fail "$2 --help names another sample folder: $("$1" --help | grep -F 'menu last')"
}
# The installed program opens a network port: one that nothing serves shows its state on
# the status row, in the connection wait.
# Port 1 of the loopback is only connected to; whatever answers there, the row names it.
reaches_network_port() {  # installed program, what it is
    [ $HAVE_NET = 1 ] || return 0
    BIN=$1 PROGRAM_ARGS="tcp://127.0.0.1:1"
    start_program "$EMPTY" 80 26 "HOME=$WORK/home"
    local i row=""
    for ((i = 0; i < 100; i++)); do
        row=$(screen_text | sed -n 26p)
        [[ $row == "tcp://127.0.0.1:1: "* ]] && break
        sleep 0.05
    done
    if [[ $row == "tcp://127.0.0.1:1: "* ]] && wait_for_text "Keine Verbindung zum 58zz" 8; then
        pass "$2 opens a network port: '${row%%|*}'"
        type_keys M-F10
        status=$(wait_for_exit 5) && [ "$status" = 0 ] || fail "$2: Alt-F10: status '${status:-none}'"
    else
        fail "$2 on a network port: the status row says '$row'"; show_screen
    fi
    PROGRAM_ARGS=""
}
finds_sample_menu "$ROOT/usr/bin/58zz-pc" "the unpacked package's 58zz-pc"
reaches_network_port "$ROOT/usr/bin/58zz-pc" "the unpacked package's 58zz-pc"
for page in "$ROOT"/usr/share/man/man1/*; do
    name=$(basename "$page")
    case "$page" in
        *.gz) text=$(gzip -dc "$page") || { fail "$name does not unpack"; continue; } ;;
        *) text=$(cat "$page") ;;
    esac
    if printf '%s\n' "$text" | grep -q '@[A-Z_]*@'; then
        fail "$name holds an unreplaced @VARIABLE@"
    elif printf '%s\n' "$text" | grep -q "^\.TH .*\"58zz\\\\-pc $VERSION\""; then
        pass "$name is for version $VERSION"
    else
        fail "$name does not name version $VERSION in .TH: $(printf '%s\n' "$text" | grep '^\.TH')"
    fi
    if command -v groff >/dev/null 2>&1; then
        warnings=$(printf '%s\n' "$text" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1)
        [ -z "$warnings" ] && pass "$name formats without warnings" \
            || fail "$name: groff warns: $warnings"
    else
        echo "note: groff is not installed (Debian package groff-base); $name not formatted"
    fi
done

# Manual pages name the folders of the prefix they are installed under: here /usr.
# (their text, unpacked, for a prefix's root)
man_text() { gzip -dc "$1/share/man/man1/58zz-pc.1.gz" 2>/dev/null || cat "$1/share/man/man1/58zz-pc.1"; }
roff_path() { printf '%s' "$1" | sed 's/-/\\-/g'; }
names_sample_folder() {  # root, prefix
    local text
    text=$(man_text "$1")
    if ! grep -qF "$(roff_path "$2/share/58zz-pc/")" <<<"$text"; then
        fail "58zz-pc.1 under $2 does not name $2/share/58zz-pc/: $(grep -F 'share' <<<"$text" | head -3)"
    elif grep -F 'share' <<<"$text" | grep -vqF "$(roff_path "$2/share/")"; then
        fail "58zz-pc.1 under $2 names other folders: $(grep -F 'share' <<<"$text" | grep -vF "$(roff_path "$2/share/")" | head -3)"
    else
        pass "58zz-pc.1 under $2 names $2/share/58zz-pc/ and no other prefix"
    fi
}
names_sample_folder "$ROOT/usr" /usr

# The documentation: the licence in Debian's copyright format with the text of LICENSE,
# a changelog whose latest entry is this version by the package's maintainer, and the
# user's part of the README.
DOC="$ROOT/usr/share/doc/58zz-pc"
copyright=$(cat "$DOC/copyright" 2>/dev/null)
license_body=$(sed -n '/^Permission is hereby granted/,$p' "$SRC/LICENSE")
copyright_body=$(sed -n '/^ Permission is hereby granted/,$p' <<<"$copyright" | sed 's/^ //; s/^\.$//')
if ! head -n 1 <<<"$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/'; then
    fail "copyright is not in Debian's machine-readable format: $(head -n 1 <<<"$copyright")"
elif ! grep -qx 'License: Expat' <<<"$copyright" || ! grep -qx 'Copyright: .*the 58zz-pc developers' <<<"$copyright"; then
    fail "copyright lacks 'License: Expat' or the developers' copyright line"
elif [ -z "$license_body" ] || [ "$copyright_body" != "$license_body" ]; then
    fail "copyright does not carry the text of LICENSE"
    diff <(echo "$license_body") <(echo "$copyright_body") | head -5
else
    pass "copyright: the MIT (Expat) licence of LICENSE, in Debian's format"
fi
if command -v dpkg-parsechangelog >/dev/null 2>&1; then
    gzip -dc "$DOC/changelog.gz" > "$WORK/changelog" 2>/dev/null || fail "changelog.gz does not unpack"
    latest=$(dpkg-parsechangelog -l "$WORK/changelog" -S Version 2>&1)
    by=$(dpkg-parsechangelog -l "$WORK/changelog" -S Maintainer 2>&1)
    [ "$latest" = "$VERSION" ] && pass "changelog: latest entry $latest" \
        || fail "changelog: latest entry '$latest', not $VERSION (a new version needs an entry)"
    [ "$by" = "$MAINTAINER" ] && pass "Maintainer, as the changelog names it: $MAINTAINER" \
        || fail "Maintainer '$MAINTAINER' is not the changelog's '$by'"
else
    echo "note: dpkg-parsechangelog is not installed (Debian package dpkg-dev); changelog not read"
fi
readme=$(cat "$DOC/README.md" 2>/dev/null)
missing=""
for part in "## Running it" "### Keys" "## Files"; do
    grep -qxF -- "$part" <<<"$readme" || missing+=" '$part'"
done
extra=""
for part in "## Set-up on a fresh machine" "tools/run-tests.sh" "## Benchmarks" "## Layout" "<!-- "; do
    grep -qF -- "$part" <<<"$readme" && extra+=" '$part'"
done
[ -z "$missing$extra" ] && pass "README.md: the user's part ($(wc -l <<<"$readme") lines)" \
    || fail "README.md: lacks$missing; holds the developers'$extra"

# cmake --install puts the same files under a prefix of its own.
PREFIX="$WORK/prefix"
if cmake --install "$BUILD" --prefix "$PREFIX" > "$WORK/install.log" 2>&1; then
    (cd "$ROOT/usr" && find . ! -type d | sort) > "$WORK/files.deb"
    (cd "$PREFIX" && find . ! -type d | sort) > "$WORK/files.install"
    if diff "$WORK/files.deb" "$WORK/files.install" > "$WORK/files.diff"; then
        pass "cmake --install: the package's $(wc -l < "$WORK/files.deb") files"
    else
        fail "cmake --install and the package differ (< package, > install):"
        cat "$WORK/files.diff"
    fi
    names_sample_folder "$PREFIX" "$PREFIX"
    finds_sample_menu "$PREFIX/bin/58zz-pc" "58zz-pc installed under a scratch prefix"
    reaches_network_port "$PREFIX/bin/58zz-pc" "58zz-pc installed under a scratch prefix"
    out=$("$PREFIX/bin/58zz-pc" --version 2>&1)
    [ "$out" = "58zz-pc $VERSION" ] && pass "installed 58zz-pc --version: $out" \
        || fail "installed 58zz-pc --version says '$out'"
else
    cat "$WORK/install.log"
    fail "cmake --install $BUILD --prefix $PREFIX"
fi

if [ "$FAILURES" -eq 0 ]; then
    echo "package: all checks passed"
    exit 0
fi
echo "package: $FAILURES failure(s)"
exit 1
