#!/bin/sh
# consumer-test.sh BUILD_DIR TOOLCHAIN_FILE [PREFIX]
# Installs the build into PREFIX (a fresh folder when not given; an unpacked
# release archive can be given instead, then nothing is installed), checks
# the shipped layout (cmake/check-layout.sh), builds tests/consumer against
# it with find_package and runs it under Wine, runs the installed (stripped)
# zcadmin, and shows that a project of the other pointer size is refused
# when it configures.
set -e
build=$1; toolchain=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); prefix=$3
here=$(cd "$(dirname "$0")" && pwd)
src="$here/../tests/consumer"
work=$(mktemp -d "${TMPDIR:-/tmp}/vz-consumer.XXXXXX")
trap 'rm -rf "$work"' EXIT
symbols=""
if [ -z "$prefix" ]; then
    prefix="$work/prefix"
    cmake --install "$build" --prefix "$prefix" >/dev/null
else
    symbols=--no-symbols
fi
triple=$(sed -n 's/^set(VZ_TRIPLE \(.*\))$/\1/p' "$toolchain")
version=$(sed -n 's/^project(varuzav VERSION \([0-9.]*\).*/\1/p' "$here/../CMakeLists.txt")
case "$triple" in
    x86_64-*) bits=64; other=32; other_toolchain="$here/mingw-i686.cmake" ;;
    *)        bits=32; other=64; other_toolchain="$here/mingw-x86_64.cmake" ;;
esac
sh "$here/check-layout.sh" "$triple-objdump" "$prefix" $symbols

cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
"$here/wine-run.sh" "${VZ_WINEPREFIX:-$build/wineprefix}" "$work/build/consumer.exe"
"$here/wine-run.sh" "${VZ_WINEPREFIX:-$build/wineprefix}" "$prefix/bin/zcadmin.exe" version

# The other pointer size: refused by the package's version file, with its
# message, before anything is built.
expected="varuzav $version ($bits-bit) is not suitable for a $other-bit project"
if cmake -S "$src" -B "$work/other" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$other_toolchain" \
         -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >"$work/other.log" 2>&1; then
    cat "$work/other.log"
    echo "FAIL: a $other-bit project configured against the $bits-bit package"
    exit 1
fi
grep -F -- "$expected" "$work/other.log" ||
    { cat "$work/other.log"; echo "FAIL: no message \"$expected\""; exit 1; }
grep -F "version: $version ($bits-bit)" "$work/other.log" ||
    { cat "$work/other.log"; echo "FAIL: find_package does not list the refused $bits-bit package"; exit 1; }
echo "a $other-bit project is refused at configure time"
