# The documents against the program where a machine can tell: the manual pages that the
# build makes from their templates (build/doc) have every placeholder filled in, name the
# project's version and format cleanly; and the exit statuses that README.md, the manual
# page and --help list are the same ones.
#
# Run as: bash documents.sh <path-to-58zz-pc> <source-dir>
source "$(dirname "$0")/lib/session.bash"
BUILD=$(dirname "$BIN")

VERSION=$(sed -n 's/^project(58zz-pc VERSION \([0-9][0-9.]*\).*/\1/p' "$SRC/CMakeLists.txt")
for page in 58zz-pc.1 58zz-sim.1; do
    file="$BUILD/doc/$page"
    if [ ! -f "$file" ]; then
        fail "the build made no doc/$page"
        continue
    fi
    if grep -n '@[A-Za-z_]*@' "$file"; then
        fail "doc/$page holds placeholders"
    elif ! grep -q "^\.TH .*\"58zz\\\\-pc $VERSION\"" "$file"; then
        fail "doc/$page does not name version $VERSION: $(grep '^\.TH' "$file")"
    else
        pass "doc/$page: no placeholder, version $VERSION"
    fi
    if command -v groff >/dev/null 2>&1; then
        warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$file" 2>&1)
        [ -z "$warnings" ] && pass "doc/$page formats without warnings" \
            || fail "doc/$page: groff warns: $warnings"
    fi
done

# The statuses each document lists, one a line, spaces taken out ("128+N").
readme_statuses() {
    sed -n '/^### Exit status$/,/^#/p' "$SRC/README.md" | sed -n 's/^| *\([0-9][^|]*\) |.*/\1/p' \
        | tr -d ' '
}
man_statuses() {
    # The tag line after each .TP of the section, its roff taken off.
    sed -n '/^\.SH EXIT STATUS/,/^\.SH [^E]/p' "$SRC/man/58zz-pc.1.in" \
        | awk 'tag { print; tag = 0 } /^\.TP/ { tag = 1 }' \
        | sed 's/^\.[A-Z]* *//; s/\\f[A-Z]//g; s/"//g' | tr -d ' '
}
help_statuses() {
    "$BIN" --help | sed -n '/^Exit status:$/,/^$/p' | sed -n 's/^  \([0-9][0-9 +N]*\)  .*/\1/p' | tr -d ' '
}
readme=$(readme_statuses)
man=$(man_statuses)
help=$(help_statuses)
if [ -z "$readme" ]; then
    fail "README.md: no exit status table under '### Exit status'"
elif [ "$readme" = "$man" ] && [ "$readme" = "$help" ]; then
    pass "README.md, the manual page and --help list the same exit statuses: $(echo $readme)"
else
    fail "the exit statuses differ: README.md '$(echo $readme)', 58zz-pc.1 '$(echo $man)', --help '$(echo $help)'"
fi

finish
