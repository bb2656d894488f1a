# The README's package list is what .ci/run installs on a fresh machine: the same Debian
# packages, none missing on either side.
#
# Run as: bash readme_packages.sh <path-to-58zz-pc> <source-dir>
set -u
SRC=$(readlink -f "${2:?source directory}")

# .ci/run: the words of its "for pkg in ...; do" line.
ci=$(sed -n 's/^for pkg in \(.*\); do$/\1/p' "$SRC/.ci/run" | tr ' ' '\n' | sed '/^$/d' | sort -u)
# README: the words in backticks in the last column of the table in its set-up section.
readme=$(awk '/^## Set-up/ { on = 1; next } /^## / { on = 0 } on && /^\|.*\|$/' "$SRC/README.md" \
    | awk -F'|' '{ print $(NF - 1) }' | grep -o '`[^`]*`' | tr -d '`' | tr ' ' '\n' | sed '/^$/d' | sort -u)

if [ -z "$ci" ] || [ -z "$readme" ]; then
    echo "FAIL: no package list found (.ci/run: $(wc -w <<<"$ci") words, README: $(wc -w <<<"$readme"))"
    exit 1
fi
if [ "$ci" != "$readme" ]; then
    echo "FAIL: the README's packages and .ci/run's differ (< .ci/run, > README):"
    diff <(echo "$ci") <(echo "$readme") | grep '^[<>]'
    exit 1
fi
echo "ok: README and .ci/run name the same $(wc -l <<<"$ci") packages"
