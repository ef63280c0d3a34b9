#!/bin/sh
# nsis-test.sh BUILD_DIR (the 32-bit build)
# Builds examples/nsis/zelcor.nsi with makensis against BUILD_DIR/bin, runs
# the installer silently under Wine into a folder of the test prefix, checks
# the installed files, the product's registry values (read back through
# the installed zcadmin) and the doctor's analysis, runs the uninstaller
# silently and checks that it removed the folder, the services and the keys. Exit 77 (skipped) when makensis is not installed.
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
# The demo ships no file-system driver: an empty stand-in lets the installer
# register Lyfs from it, as it would the product's own driver file.
drivers="$prefix/drive_c/windows/system32/drivers"
mkdir -p "$drivers"
: >"$drivers/lyfs50.sys"
trap 'rm -f "$drivers/lyfs50.sys"' EXIT

run "$work/zelcor-setup.exe" /S "/D=$target" || fail "the silent install exited with $?"
for f in varuzav.dll zcadmin.exe uninstall.exe; do
    [ -f "$unix_target/$f" ] || fail "not installed: $f"
done
[ -f "$unix_target/resdll/varuzav_en.rsc" ] || fail "not installed: resdll/varuzav_en.rsc"
# Nothing of the tests is shipped (testsvc.exe is the product's password test).
extra=$(cd "$unix_target" && find . -iname '*test*' ! -name testsvc.exe)
[ -z "$extra" ] || fail "test files installed: $extra"
home=$(run "$unix_target/zcadmin.exe" param get ProductHome | tr -d '\r')
echo "ProductHome after the install: $home"
case "$home" in *zelcor-nsis-test*) ;; *) fail "ProductHome is not the target" ;; esac
version=$(run "$unix_target/zcadmin.exe" reg get ROOT ZelcorMajorVersion | tr -d '\r' || true)
echo "ZelcorMajorVersion after the install: $version"
case "$version" in *7.1.1.2*) ;; *) fail "no version record" ;; esac

group=$(run "$unix_target/zcadmin.exe" param get ZelcorGroupName | tr -d '\r')
echo "ZelcorGroupName after the install: $group"
case "$group" in *Administrators*) ;; *) fail "no product group name" ;; esac
# The doctor finds the product sound: keys, host data, shared memory, the
# four services and the group's access.
rc=0
run "$unix_target/zcadmin.exe" doctor analyse >"$work/doctor.txt" 2>&1 || rc=$?
cat "$work/doctor.txt"
[ $rc -eq 0 ] || fail "the doctor found problems after the install (exit $rc)"

# The uninstaller as a user starts it: it runs from a copy in the temporary
# folder and removes itself and the folder; wait for the folder to go.
run "$unix_target/uninstall.exe" /S || fail "the silent uninstall exited with $?"
tries=0
while [ -e "$unix_target" ] && [ $tries -lt 120 ]; do sleep 0.5; tries=$((tries + 1)); done
[ ! -e "$unix_target" ] || fail "left after the uninstall: $(cd "$unix_target" && find . | tr '\n' ' ')"
for svc in Brkd VoziRov Lyfs zccredmgr; do
    if run sc query "$svc" 2>&1 | grep -q "SERVICE_NAME"; then fail "the service $svc is left after the uninstall"; fi
done
# The product root is gone: read it through the build's own zcadmin.
if run "$build/bin/zcadmin.exe" param get ProductHome 2>&1 | grep -q zelcor-nsis-test; then
    fail "ProductHome is still set after the uninstall"
fi
rm -rf "$unix_target"
echo "nsis installer: install and uninstall as expected"
