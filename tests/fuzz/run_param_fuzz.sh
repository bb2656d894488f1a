#!/usr/bin/env bash
# Builds the fuzz target of the parameter file's loader with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it for a bounded time.
#
#   bash tests/fuzz/run_param_fuzz.sh [seconds]      (default 60)
#
# The build goes to $FUZZ_BUILD_DIR (default <source>/build-fuzz), with the corpus and any
# crashing input. Exits non-zero when the build fails or the fuzzer finds a fault.
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${FUZZ_BUILD_DIR:-$root/build-fuzz}
mkdir -p "$out/corpus" "$out/artifacts"

# The loader, and what it stands on: the virtual PC, the console layer (cursor, pause), the
# line set-up that a load ends with, and the parameter record.
sources=("$root"/src/pc/*.cpp "$root"/src/console/*.cpp "$root"/src/serial/*.cpp
         "$root"/src/params/line_params.cpp "$root"/src/params/param_file.cpp
         "$root"/src/params/param_reader.cpp)

clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$root/src" "$here/param_file_fuzz.cpp" "${sources[@]}" -o "$out/param_file_fuzz"

# Seeds: a file of defaults, one with every kind of value, and one spread over lines.
defaults="12c N 8    1 F 0 0 0 0 0 0 0 0 "
for _ in $(seq 172); do defaults+="0 "; done
defaults+="0 1"
printf '%s' "$defaults" > "$out/corpus/defaults"
printf '%s' "2580 E 7 1.5 H 1 fffe 7fff 4 5 a 6 1a d 7f ff80 ff9b ffff 0 41 42 0 1 0" > "$out/corpus/mixed"
printf '0x2580\r\ne\t+7\n12345678\n f -1 123456 0X 10 -0x10\n' > "$out/corpus/spread"

"$out/param_file_fuzz" -max_total_time="$seconds" -max_len=2048 -timeout=10 \
  -artifact_prefix="$out/artifacts/" -print_final_stats=1 "$out/corpus"
