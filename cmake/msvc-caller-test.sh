#!/bin/sh
# msvc-caller-test.sh BUILD_DIR x64|x86
# Compiles tests/msvc/msvc_caller.c with clang for the MSVC target, links it
# with lld-link against BUILD_DIR/lib/varuzav.lib only (plus a kernel32
# import library made here) and runs it under Wine beside varuzav.dll.
set -e
build=$1; arch=$2
here=$(cd "$(dirname "$0")" && pwd)
src="$here/../tests/msvc"
tool() { for t in "$@"; do command -v "$t" >/dev/null && { echo "$t"; return; }; done; echo "$1"; }
clang=$(tool clang clang-16 clang-15 clang-14)
lld=$(tool lld-link lld-link-16 lld-link-15 lld-link-14)
dlltool=$(tool llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14)
case "$arch" in
x64) triple=x86_64-pc-windows-msvc; mingw=x86_64-w64-mingw32; machine=i386:x86-64; lmachine=x64; extra=""; lextra=""; kflag="" ;;
x86) triple=i686-pc-windows-msvc; mingw=i686-w64-mingw32; machine=i386; lmachine=x86; extra="-D_X86_=1"; lextra="/safeseh:no"; kflag="-k" ;;
*) echo "usage: $0 BUILD_DIR x64|x86" >&2; exit 2 ;;
esac
[ -f "$build/lib/varuzav.lib" ] || { echo "no $build/lib/varuzav.lib"; exit 1; }
work="$build/msvc-caller"
rm -rf "$work"; mkdir -p "$work"
# The Windows headers of the cross toolchain, read as an MSVC compiler
# would (clang says it is a GNU-compatible compiler so that the headers keep
# their attributes).
"$clang" --target=$triple -fgnuc-version=4.2.1 $extra -ffreestanding -fno-stack-protector -O1 \
    -isystem "/usr/$mingw/include" -I"$here/../include" -c "$src/msvc_caller.c" -o "$work/msvc_caller.obj"
# -k: the stdcall names are imported without their @N decoration.
"$dlltool" -m $machine $kflag -d "$src/kernel32-$arch.def" -l "$work/kernel32.lib"
"$lld" /nologo /machine:$lmachine /subsystem:console /entry:mainCRTStartup /nodefaultlib $lextra \
    "$work/msvc_caller.obj" "$build/lib/varuzav.lib" "$work/kernel32.lib" /out:"$work/msvc_caller.exe"
cp "$build/bin/varuzav.dll" "$work/"
"$here/wine-run.sh" "${VZ_WINEPREFIX:-$build/wineprefix}" "$work/msvc_caller.exe"
