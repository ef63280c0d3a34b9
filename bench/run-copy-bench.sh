#!/bin/sh
# Runs the directory copy benchmark for both word sizes under Wine (the copy
# page's part needs a display: DISPLAY, or Xvfb is started).
#   bench/run-copy-bench.sh [BUILD_ROOT] [SMALL_FILES] [BIG_FILE_MB] [ROUNDS]
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
root=$(cd "${1:-$here/build}" && pwd)
xvfb_pid=""
trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true' EXIT
if [ -z "$DISPLAY" ] && command -v Xvfb >/dev/null; then
    n=97
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    sleep 1
fi
for arch in x64 x86; do
    exe=$root/$arch/bin/bench_copy_bench.exe
    if [ ! -f "$exe" ]; then
        echo "missing $exe (build the $arch tree first)" >&2
        continue
    fi
    echo "==== $arch ===="
    "$here/cmake/wine-run.sh" "$root/$arch/wineprefix" "$exe" "${2:-5000}" "${3:-100}" "${4:-3}"
done
