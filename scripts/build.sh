#!/bin/sh
# Configures and builds one preset (x64 or x86): scripts/build.sh PRESET
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:-x64}
cd "$root"
[ -f "build/$preset/build.ninja" ] || cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -- -k 0
