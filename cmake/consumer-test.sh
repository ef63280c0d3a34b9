#!/bin/sh
# consumer-test.sh BUILD_DIR TOOLCHAIN_FILE [PREFIX]
# Installs the build into PREFIX (a fresh folder when not given; an unpacked
# release archive can be given instead, then nothing is installed), builds
# tests/consumer against it with find_package and runs it under Wine.
set -e
build=$1; toolchain=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); prefix=$3
here=$(cd "$(dirname "$0")" && pwd)
src="$here/../tests/consumer"
work=$(mktemp -d "${TMPDIR:-/tmp}/vz-consumer.XXXXXX")
trap 'rm -rf "$work"' EXIT
if [ -z "$prefix" ]; then
    prefix="$work/prefix"
    cmake --install "$build" --prefix "$prefix" >/dev/null
fi
for f in bin/varuzav.dll include/varuzav.h lib/libvaruzav.dll.a lib/varuzav.def \
         lib/cmake/varuzav/varuzavConfig.cmake lib/cmake/varuzav/varuzavConfigVersion.cmake; do
    [ -f "$prefix/$f" ] || { echo "missing from the layout: $f"; exit 1; }
done
cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
"$here/wine-run.sh" "${VZ_WINEPREFIX:-$build/wineprefix}" "$work/build/consumer.exe"
