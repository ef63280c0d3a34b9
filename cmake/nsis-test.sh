#!/bin/sh
# nsis-test.sh BUILD_DIR (the 32-bit build)
# Builds examples/nsis/zelcor.nsi with makensis against BUILD_DIR/bin, runs
# the installer silently under Wine into a folder of the test prefix, checks
# the installed files and the product's registry values (read back through
# the installed zcadmin), runs the uninstaller silently and checks that they
# are gone. Exit 77 (skipped) when makensis is not installed.
set -e
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
command -v makensis >/dev/null || { echo "makensis not found (Debian package nsis): skipped"; exit 77; }
prefix=${VZ_WINEPREFIX:-$build/wineprefix}
run() { "$here/wine-run.sh" "$prefix" "$@"; }
work="$build/nsis"
rm -rf "$work"; mkdir -p "$work"
makensis -V2 -DBIN="$build/bin" -DOUTFILE="$work/zelcor-setup.exe" "$here/../examples/nsis/zelcor.nsi"
"$here/wine-prefix.sh" up "$prefix" >/dev/null
target='C:\zelcor-nsis-test'
unix_target="$prefix/drive_c/zelcor-nsis-test"
rm -rf "$unix_target"
fail() { echo "FAIL: $*"; exit 1; }

run "$work/zelcor-setup.exe" /S "/D=$target" || fail "the silent install exited with $?"
for f in varuzav.dll zcadmin.exe uninstall.exe; do
    [ -f "$unix_target/$f" ] || fail "not installed: $f"
done
home=$(run "$unix_target/zcadmin.exe" param get ProductHome | tr -d '\r')
echo "ProductHome after the install: $home"
case "$home" in *zelcor-nsis-test*) ;; *) fail "ProductHome is not the target" ;; esac
version=$(run "$unix_target/zcadmin.exe" reg get ROOT ZelcorMajorVersion | tr -d '\r' || true)
echo "ZelcorMajorVersion after the install: $version"
case "$version" in *7.1.1.2*) ;; *) fail "no version record" ;; esac

# A second run of the uninstaller's copy would wait for nothing: _? runs it in
# place and makes the caller wait for it.
run "$unix_target/uninstall.exe" /S "_?=$target" || fail "the silent uninstall exited with $?"
for f in varuzav.dll zcadmin.exe zcdoc.dll testsvc.exe; do
    [ ! -f "$unix_target/$f" ] || fail "left after the uninstall: $f"
done
# The product root is gone: read it through the build's own zcadmin.
if run "$build/bin/zcadmin.exe" param get ProductHome 2>&1 | grep -q zelcor-nsis-test; then
    fail "ProductHome is still set after the uninstall"
fi
rm -rf "$unix_target"
echo "nsis installer: install and uninstall as expected"
