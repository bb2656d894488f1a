#!/usr/bin/env bash
# Builds the program and starts it against the built-in simulated device, in a fresh demo
# folder that holds the sample menu file 58ZZ and a parameter file COM1DEF (9600 baud,
# as the simulated device runs). Extra arguments go to the program.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" -j "$(nproc 2>/dev/null || echo 2)" --target 58zz-pc sample_menu >/dev/null
folder=$(mktemp -d "${TMPDIR:-/tmp}/58zz-demo.XXXXXX")
cp "$here/build/demo/58ZZ" "$here/demo/COM1DEF" "$folder/"
echo "Demo folder: $folder"
cd "$folder"
exec "$here/build/58zz-pc" --simulate "$@"
