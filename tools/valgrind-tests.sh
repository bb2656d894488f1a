#!/usr/bin/env bash
# The unit tests under valgrind memcheck, on a normal build (no sanitizers: the two do not
# mix). Every test runs in its own valgrind process, in parallel; any memory error,
# any leak ("definitely" or "indirectly" lost) and any failing test fails the run.
#
#   tools/valgrind-tests.sh [gtest filter]      (default: every test)
#
# The build goes to build-valgrind (RelWithDebInfo). The key storms run with fewer seeds
# under valgrind (KEY_STORM_SEEDS, default 1-40 per scenario: valgrind is some 30 times
# slower) and without their real-time watchdog.
#
# Left out, with the reason:
#   (none at present)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build-valgrind
jobs=$(nproc 2>/dev/null || echo 2)
filter=${1:-*}
excluded=""  # gtest negative patterns, ':'-separated, each with its reason above

command -v valgrind > /dev/null || { echo "valgrind-tests.sh: valgrind is not installed" >&2; exit 2; }
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=OFF > /dev/null
cmake --build "$build" -j "$jobs" --target unit_tests > /dev/null
bin=$build/tests/unit_tests

work=$(mktemp -d /tmp/valgrind-tests.XXXXXX)
[ -n "${VALGRIND_TESTS_KEEP:-}" ] && echo "logs in $work" || trap 'rm -rf "$work"' EXIT
# The tests to run, one per line.
"$bin" --gtest_list_tests --gtest_filter="$filter${excluded:+:-$excluded}" |
  awk '/^[A-Za-z0-9_\/]+\.$/ { suite = $0; next }
       /^  / && suite != "" { sub(/^  /, ""); sub(/  #.*/, ""); print suite $0 }' > "$work/tests"

start=$(date +%s)
export bin work
export KEY_STORM_SEEDS=${KEY_STORM_SEEDS:-1-40}
export KEY_STORM_WATCHDOG_SECS=0
# shellcheck disable=SC2016
xargs -P "$jobs" -L 1 bash -c '
  test=$0 log=$work/${0//\//_}
  valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
    --track-origins=yes --log-file="$log.valgrind" \
    "$bin" --gtest_brief=1 --gtest_filter="$test" > "$log.out" 2>&1
  echo $? > "$log.status"
' < "$work/tests"
elapsed=$(( $(date +%s) - start ))

failed=0
while read -r test; do
  log=$work/${test//\//_}
  status=$(cat "$log.status")
  if [ "$status" != 0 ]; then
    failed=$((failed + 1))
    echo "== $test: exit status $status"
    grep -E '^\[  FAILED  \]' "$log.out" || true
    grep -E 'ERROR SUMMARY|definitely lost|indirectly lost|Invalid|uninitialised|Mismatched' "$log.valgrind" | head -20 || true
  fi
done < "$work/tests"
errors=$(cat "$work"/*.valgrind | sed -nE 's/.*ERROR SUMMARY: ([0-9]+) errors.*/\1/p' | awk '{ e += $1 } END { print e + 0 }')
tests=$(wc -l < "$work/tests")
echo "valgrind memcheck: $tests tests, $errors errors, $failed failed (a memory error, a leak or a failing test), ${elapsed} s on $jobs jobs"
[ "$failed" -eq 0 ]
