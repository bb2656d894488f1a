#!/usr/bin/env bash
# Builds the program and starts it against the built-in simulated device, in a demo folder
# that holds the sample menu file 58ZZ and a parameter file COM1DEF (9600 baud; the
# simulated device takes whatever the parameters say). The folder is kept from one run to
# the next: $XDG_CACHE_HOME/58zz-pc/demo (~/.cache/58zz-pc/demo). The two files are put
# there when they are missing; what is there stays as the user left it (a COM1DEF saved
# from the parameter screen, files transferred). Extra arguments go to the program.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"

echo "Configuring the build in $build ..."
if ! log=$(cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo 2>&1); then
    printf '%s\n' "$log" >&2
    exit 1
fi
# What the configuration has to say beyond its progress (GoogleTest missing, say).
printf '%s\n' "$log" | grep -v '^-- ' || true
echo "Building 58zz-pc ..."
# CMAKE_BUILD_PARALLEL_LEVEL, where it is set, says how many jobs; else one a core.
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}" \
    --target 58zz-pc sample_menu

cache=${XDG_CACHE_HOME:-}
[[ $cache == /* ]] || cache="$HOME/.cache"  # a relative XDG_CACHE_HOME is to be ignored
folder="$cache/58zz-pc/demo"
mkdir -p "$folder"
[ -e "$folder/58ZZ" ] || cp "$build/demo/58ZZ" "$folder/58ZZ"
[ -e "$folder/COM1DEF" ] || cp "$here/demo/COM1DEF" "$folder/COM1DEF"
echo "Demo folder: $folder (files to transfer go here; Alt-F10 ends the program)"
# Time to read that before the screen opens.
if [ -t 1 ]; then sleep 1; fi
cd "$folder"
exec "$build/58zz-pc" --simulate "$@"
