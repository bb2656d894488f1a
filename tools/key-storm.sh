#!/usr/bin/env bash
# The long run of the key storms: every scenario of tests/key_storm_test.cpp over the seeds
# given, in parallel, then one summary line. CI runs about 2,100 seeds; this runs as many
# as you like.
#
#   tools/key-storm.sh [options] FIRST-LAST [FIRST-LAST ...]
#
#   --fast         a RelWithDebInfo build without sanitizers (about ten times faster);
#                  the default is the AddressSanitizer + UBSan build, which also catches
#                  writes outside a buffer
#   --keys MIN-MAX keys per storm (default 20-100, as in CI)
#   --scenario S   only this scenario (ConnectionWait, TerminalLoopModel, ...); repeatable
#   --jobs N       parallel processes (default: the number of CPUs)
#   --chunk N      seeds per process (default 500)
#
# Each seed is one storm in each scenario; a failing one is printed with the command that
# runs it alone. Exits non-zero when any seed failed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

fast=0
keys=""
jobs=$(nproc 2>/dev/null || echo 2)
chunk=500
scenarios=()
ranges=()
while [ $# -gt 0 ]; do
  case "$1" in
    --fast) fast=1 ;;
    --keys) keys=$2; shift ;;
    --scenario) scenarios+=("$2"); shift ;;
    --jobs) jobs=$2; shift ;;
    --chunk) chunk=$2; shift ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    *-*|[0-9]*) ranges+=("$1") ;;
    *) echo "key-storm.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
if [ ${#ranges[@]} -eq 0 ]; then
  echo "usage: tools/key-storm.sh [--fast] [--keys MIN-MAX] [--scenario S] FIRST-LAST ..." >&2
  exit 2
fi

if [ $fast -eq 1 ]; then
  build=$here/build-keystorm
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=OFF > /dev/null
else
  build=$here/build-keystorm-asan
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON > /dev/null
fi
cmake --build "$build" -j "$jobs" --target unit_tests > /dev/null
bin=$build/tests/unit_tests

if [ ${#scenarios[@]} -eq 0 ]; then
  mapfile -t scenarios < <("$bin" --gtest_list_tests --gtest_filter='KeyStorm.*' | sed -n 's/^  //p')
fi

# One job per scenario and chunk of seeds.
work=$(mktemp -d /tmp/key-storm.XXXXXX)
trap 'rm -rf "$work"' EXIT
n=0
for range in "${ranges[@]}"; do
  first=${range%-*}
  last=${range#*-}
  for ((from = first; from <= last; from += chunk)); do
    to=$((from + chunk - 1))
    [ $to -gt "$last" ] && to=$last
    for s in "${scenarios[@]}"; do
      printf '%s %s %s\n' "$s" "$from" "$to" >> "$work/jobs"
      n=$((n + 1))
    done
  done
done

start=$(date +%s)
export bin work keys
# shellcheck disable=SC2016
xargs -P "$jobs" -L 1 bash -c '
  s=$0 from=$1 to=$2
  log=$work/$s.$from.log
  if KEY_STORM_SEEDS=$from-$to ${keys:+KEY_STORM_KEYS=$keys} \
       "$bin" --gtest_filter="KeyStorm.$s" > "$log" 2>&1; then
    :
  else
    echo "FAILED $s $from-$to" >> "$log"
  fi
' < "$work/jobs"
elapsed=$(( $(date +%s) - start ))

cat "$work"/*.log | grep -E '^key storm [A-Za-z]+, seed [0-9]+:|^  again:|hangs|^FAILED|ERROR: AddressSanitizer|runtime error' || true

# The summary: the tallies of every job added up.
broken=$(cat "$work"/*.log | grep -c '^FAILED' || true)
read -r leaving repeats < <(cat "$work"/*.log |
  sed -nE 's/^  ([0-9]+) leaving keys; ([0-9]+) seeds left only.*/\1 \2/p' |
  awk '{ l += $1; r += $2 } END { print l + 0, r + 0 }')
cat "$work"/*.log |
  sed -nE 's/^key storm ([A-Za-z]+): seeds [0-9]+-[0-9]+ \(([0-9]+)\), ([0-9]+) keys, ([0-9]+) bytes sent, .* ([0-9]+) failed, .*/\1 \2 \3 \4 \5/p' |
  awk -v ranges="${ranges[*]}" -v broken="$broken" -v leaving="$leaving" -v repeats="$repeats" -v n="$n" -v elapsed="$elapsed" -v jobs="$jobs" '
    { if (!($1 in names)) { names[$1] = 1; scen++ }; seeds += $2; keys += $3; sent += $4; failed += $5 }
    END {
      printf "key storm long run: seeds %s in %d scenarios: %d storms, %d storm keys, %d leaving keys " \
             "(%d storms needed them twice), %d bytes sent, %d failed, %d of %d jobs failed, %d s on %d jobs\n",
             ranges, scen, seeds, keys, leaving, repeats, sent, failed, broken, n, elapsed, jobs
      exit (failed > 0 || broken > 0) ? 1 : 0
    }'
