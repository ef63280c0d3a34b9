#!/bin/sh
# Runs the persistent hash table benchmark for both word sizes under Wine.
#   bench/run-bench.sh [BUILD_ROOT] [ITERATIONS]
# BUILD_ROOT holds the x64 and x86 build trees (default: build); each runs in
# its own tree's Wine prefix.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
root=$(cd "${1:-$here/build}" && pwd)
iterations=${2:-2000}
for arch in x64 x86; do
    exe=$root/$arch/bin/bench_phash_bench.exe
    if [ ! -f "$exe" ]; then
        echo "missing $exe (build the $arch tree first)" >&2
        continue
    fi
    echo "==== $arch ===="
    "$here/cmake/wine-run.sh" "$root/$arch/wineprefix" "$exe" "$iterations"
done
