#!/bin/sh
# Runs the directory size walk benchmark for both word sizes under Wine.
#   bench/run-sizedir-bench.sh [BUILD_ROOT] [FILES] [ROUNDS]
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
root=$(cd "${1:-$here/build}" && pwd)
files=${2:-20000}
rounds=${3:-9}
for arch in x64 x86; do
    exe=$root/$arch/bin/bench_sizedir_bench.exe
    if [ ! -f "$exe" ]; then
        echo "missing $exe (build the $arch tree first)" >&2
        continue
    fi
    echo "==== $arch ===="
    "$here/cmake/wine-run.sh" "$root/$arch/wineprefix" "$exe" "$files" "$rounds"
done
