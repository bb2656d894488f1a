#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, then the whole suite again
# under AddressSanitizer and UndefinedBehaviorSanitizer, then a short fuzz run of the
# parameter-file loader. Exits non-zero on the first failure.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# The sources keep the layout of .clang-format: a file that clang-format would change fails
# the run before anything is built (clang-format -i on it mends it).
if command -v clang-format >/dev/null 2>&1; then
  find "$here/src" "$here/tests" "$here/bench" "$here/tools" -name '*.cpp' -o -name '*.h' |
    xargs clang-format --dry-run --Werror
else
  echo "run-tests: clang-format is missing; the format check is left out" >&2
fi

cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$here/build" -j "$jobs"
# No tests (GoogleTest missing: configure said so) is a failure, not a pass.
ctest --test-dir "$here/build" --output-on-failure --no-tests=error -j "$jobs"

cmake -S "$here" -B "$here/build-asan" -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON
cmake --build "$here/build-asan" -j "$jobs"
# The end-to-end tests too: the real binary in tmux, on ptys, through ser2net, where the
# terminal, port and network code run as an operator runs them. An error aborts the
# program; a leak makes its exit status non-zero, which the tests that end it check.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$here/tests/lsan.supp" \
  ctest --test-dir "$here/build-asan" --output-on-failure --no-tests=error -j "$jobs"

if [ -x "$here/tests/fuzz/run_param_fuzz.sh" ] || [ -f "$here/tests/fuzz/run_param_fuzz.sh" ]; then
  bash "$here/tests/fuzz/run_param_fuzz.sh" "${FUZZ_SECONDS:-30}"
fi
