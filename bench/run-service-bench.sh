#!/bin/sh
# Runs the access-control and password-test benchmarks for both word sizes
# under Wine.
#   bench/run-service-bench.sh [BUILD_ROOT] [FILES] [ROUNDS]
# BUILD_ROOT holds the x64 and x86 build trees (default: build); each runs in
# its own tree's Wine prefix (or the one VZ_WINEPREFIX names).
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
root=$(cd "${1:-$here/build}" && pwd)
files=${2:-10000}
rounds=${3:-3}
for arch in x64 x86; do
    bin=$root/$arch/bin
    if [ ! -f "$bin/bench_access_bench.exe" ] || [ ! -f "$bin/testsvc.exe" ]; then
        echo "missing benchmarks in $bin (build the $arch tree first)" >&2
        continue
    fi
    echo "==== $arch ===="
    "$here/cmake/wine-run.sh" "$root/$arch/wineprefix" "$bin/bench_access_bench.exe" "$files" "$rounds"
    "$here/cmake/wine-run.sh" "$root/$arch/wineprefix" "$bin/bench_testsvc_bench.exe" 10
done
