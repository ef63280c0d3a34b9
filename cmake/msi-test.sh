#!/bin/sh
# msi-test.sh BUILD_DIR
# The Windows Installer package of this build under the platform's msiexec,
# in the test prefix, one scenario after another:
#   - a silent install with properties and a verbose log: the files, the
#     product keys and parameters, the services, the doctor's registration,
#     the installed-programs entry, a filled `zcadmin report` and
#     `zcadmin doctor analyse` without problems; every step's line in the
#     log and never the password;
#   - a repair (/fa) brings back a deleted payload file;
#   - the uninstall (/x) leaves the machine as the snapshot before;
#   - a failure injected into a late deferred step (ZCTESTFAILSTEP) rolls
#     the install back to the snapshot;
#   - a newer recorded version refuses the install before any change;
#   - a major upgrade from a lower version leaves one product and keeps the
#     configuration; its uninstall leaves the snapshot again.
# Exit 77 (skipped) when wixl or msibuild is missing.
set -e
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
for tool in wixl msibuild; do
    command -v $tool >/dev/null || { echo "$tool is not installed (Debian packages wixl, msitools): skipped"; exit 77; }
done
prefix=${VZ_WINEPREFIX:-$build/wineprefix}
"$here/wine-prefix.sh" up "$prefix" >/dev/null
run() { "$here/wine-run.sh" "$prefix" "$@"; }
case $(objdump -f "$build/bin/zcmsica.dll" 2>/dev/null || x86_64-w64-mingw32-objdump -f "$build/bin/zcmsica.dll") in
    *x86-64*) arch=x64 ;;
    *) arch=x86 ;;
esac
work="$build/msi-test"
rm -rf "$work"; mkdir -p "$work"
drive="$prefix/drive_c"
pkgdir="$drive/zelcor-msi-packages"
target='C:\zelcor-msi'
unix_target="$drive/zelcor-msi"
clsid='{BA524F30-1D6B-11D0-AF8E-00A0244542F6}'
# ERROR_INSTALL_FAILURE (1603) as a Unix exit status, which keeps the low
# 8 bits of a Windows program's exit code.
failed_rc=$((1603 % 256))
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The packages: this build's, and the same one as a lower version to upgrade
# from (7.1.0.1: Windows Installer compares the first three fields).
rm -rf "$pkgdir"; mkdir -p "$pkgdir"
sh "$here/msi.sh" $arch "$build" "$pkgdir/zelcor.msi"
sh "$here/msi.sh" $arch "$build" "$pkgdir/zelcor-old.msi" 7.1.0.1
pkg='C:\zelcor-msi-packages\zelcor.msi'
# The target folder's protected access list is Windows Installer 5's
# (MsiLockPermissionsEx), which Wine's installer does not apply (it keeps
# file access lists as mode bits): the package's row is checked as data.
msiinfo export "$pkgdir/zelcor.msi" MsiLockPermissionsEx | tr -d '\r' >"$work/lock.txt"
grep -q "^ZcTargetAccess$(printf '\t')INSTALLDIR$(printf '\t')CreateFolder$(printf '\t')O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)" \
    "$work/lock.txt" || fail "the package gives the target folder no protected access list"
msiinfo export "$pkgdir/zelcor.msi" CreateFolder | grep -q '^INSTALLDIR' || fail "the package creates no target folder of its own"
old='C:\zelcor-msi-packages\zelcor-old.msi'
version=$(sed -n 's/^project(varuzav VERSION \([0-9.]*\).*/\1/p' "$here/../CMakeLists.txt")
code=$(sh "$here/msi.sh" --product-code $arch "$version")
old_code=$(sh "$here/msi.sh" --product-code $arch 7.1.0.1)
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
# The installed-programs entries named Zelcor, in both views (Wine's reg has
# no /f search: every entry is listed and its names counted).
zelcor_entries() {
    for view in 32 64; do
        run reg query "$uninstall_key" /s /reg:$view 2>/dev/null | tr -d '\r'
    done | grep -c 'DisplayName *REG_SZ *Zelcor$' || true
}
password="pw-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
# The demo ships no file-system driver: stand-in driver files, so that the
# driver row is registered and the doctor finds every service (removed at
# the end).
drivers="$drive/windows/system32/drivers"
mkdir -p "$drivers"
: >"$drivers/lyfs40.sys"
: >"$drivers/lyfs50.sys"
cleanup() { rm -rf "$pkgdir" "$drivers/lyfs40.sys" "$drivers/lyfs50.sys"; }
trap cleanup EXIT

# What an install touches, as text: the product's keys in both hives and
# both views, the doctor's class keys, the installed-programs entries, the
# services, the files and both start menus (Wine's installer puts a
# per-machine package's shortcuts into the user's start menu).
snapshot() {
    {
        for view in 32 64; do
            echo "## HKLM\\Software\\Orvent (view $view)"
            run reg query 'HKLM\Software\Orvent' /s /reg:$view 2>&1 || true
            for key in "CLSID\\$clsid" ZCDoctor ZCDoctor7.1.1.2; do
                echo "## HKCR\\$key (view $view)"
                run reg query "HKCR\\$key" /s /reg:$view 2>&1 || true
            done
            echo "## the package's installed-programs entries (view $view)"
            run reg query "$uninstall_key\\$code" /reg:$view 2>&1 || true
            run reg query "$uninstall_key\\$old_code" /reg:$view 2>&1 || true
        done
        echo "## HKCU\\Software\\Orvent"
        run reg query 'HKCU\Software\Orvent' /s 2>&1 || true
        echo "## services"
        run reg query 'HKLM\System\CurrentControlSet\Services' 2>&1 || true
        echo "## files"
        (cd "$drive" && find zelcor-msi 2>/dev/null | sort) || true
        echo "## start menus"
        (cd "$drive/ProgramData/Microsoft/Windows/Start Menu/Programs" 2>/dev/null && find . | sort) || true
        (cd "$drive/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs" 2>/dev/null &&
            find . | sort) || true
    } | tr -d '\r' >"$1"
}
same() {
    if ! diff -u "$1" "$2" >"$work/diff.txt"; then
        fail "$3: the machine is not as before"
        cat "$work/diff.txt"
    fi
}
# msiexec NAME ARGS...: the exit code in $rc, the verbose log in $work/NAME.log.
msi() {
    name=$1
    shift
    rc=0
    run msiexec "$@" /qn /l*v "C:\\zelcor-msi-packages\\$name.log" >"$work/$name.out" 2>&1 || rc=$?
    # The log's text without its line ends (UTF-16 logs made readable).
    if [ -f "$pkgdir/$name.log" ]; then
        if head -c 2 "$pkgdir/$name.log" | od -An -tx1 | grep -q 'ff fe'; then
            iconv -f UTF-16 -t UTF-8 "$pkgdir/$name.log" | tr -d '\r' >"$work/$name.log"
        else
            tr -d '\r' <"$pkgdir/$name.log" >"$work/$name.log"
        fi
    else
        : >"$work/$name.log"
    fi
}
show_steps() { grep 'zcmsica: ' "$work/$1.log" | sed 's/^.*zcmsica: /    /' || true; }
capture() {    # capture FILE PROGRAM [ARGS...]: output (without CRs) in FILE, the exit in $rc
    out=$1
    shift
    rc=0
    run "$@" >"$out.raw" 2>&1 || rc=$?
    tr -d '\r' <"$out.raw" >"$out"
    rm -f "$out.raw"
}

if run reg query 'HKLM\Software\Orvent\Zelcor\CurrentVersion' /reg:32 >/dev/null 2>&1; then
    echo "FAIL: the product key exists before the test (left by another test?)"
    exit 1
fi
rm -rf "$unix_target"
snapshot "$work/before.txt"

# ---- a silent install with properties and a verbose log ---------------------
echo "== install: msiexec /i zelcor.msi /qn /l*v LOG INSTALLDIR=$target ZCPASSWORD=... =="
msi install /i "$pkg" INSTALLDIR="$target" ZCGROUP=zelcor 'ZCFALLBACKGROUP=BUILTIN\Administrators' \
    ZCSERVICES=yes ZCSHORTCUTS=all ZCPASSWORD="$password"
show_steps install
[ $rc -eq 0 ] || fail "the install exited with $rc"
for step in Administrator 'Recorded version' 'Password test' Scheduled ProductHome 'Product group' \
            'Service account' 'Logon as a service' 'Access on the product key' 'Service Brkd' \
            'Doctor registration' 'Identity tables'; do
    grep -q "zcmsica: $step:" "$work/install.log" || fail "the log holds no line of the step \"$step\""
done
grep -q -- "$password" "$work/install.log" && fail "the install's log holds the password"
grep -rqa -- "$password" "$unix_target" "$drive/ProgramData" 2>/dev/null && fail "a file holds the password"
run reg export 'HKLM' "C:\\zelcor-msi-packages\\hklm.reg" >/dev/null 2>&1 || true
iconv -f UTF-16 -t UTF-8 "$pkgdir/hklm.reg" 2>/dev/null | grep -q -- "$password" && fail "the registry holds the password"
rm -f "$pkgdir/hklm.reg"
for f in varuzav.dll liborventks.dll zcadmin.exe testsvc.exe zcdoc.dll zcdoctor.exe resdll/varuzav_en.rsc \
         bin/brkd_server.exe bin/vozirov.exe bin/zccredmgr.exe samples/readme.txt samples/config/default.cfg; do
    [ -f "$unix_target/$f" ] || fail "not installed: $f"
done
capture "$work/params.txt" reg query 'HKLM\Software\Orvent\Zelcor\CurrentVersion' /reg:32
for v in 'ProductHome *REG_SZ *C:\\zelcor-msi$' 'HostData *REG_SZ *C:\\zelcor-msi$' 'ZelcorMajorVersion *REG_SZ *7.1.1.2'; do
    grep -q "$v" "$work/params.txt" || fail "the product key lacks $v"
done
for name in Brkd VoziRov zccredmgr; do
    capture "$work/sc-$name.txt" sc query "$name"
    grep -q RUNNING "$work/sc-$name.txt" || fail "the service $name does not run"
done
server=$( (run reg query "HKCR\\CLSID\\$clsid\\InprocServer32" /ve /reg:32 || true
           run reg query "HKCR\\CLSID\\$clsid\\InprocServer32" /ve /reg:64 || true) 2>&1 | tr -d '\r')
case "$server" in *'C:\zelcor-msi\zcdoc.dll'*) ;; *) fail "the doctor is not registered from the target" ;; esac
# The shortcuts, in whichever start menu the platform's installer chose.
for link in 'Zelcor/Zelcor Admin.lnk' 'Zelcor/Sample Data.lnk' 'Zelcor/Administration/Configuration Doctor.lnk'; do
    [ -f "$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/$link" ] ||
        [ -f "$drive/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/$link" ] ||
        fail "no shortcut $link"
done
# Add/Remove Programs: the installer's own entry of the package.
capture "$work/arp.txt" reg query "$uninstall_key\\$code" /reg:$([ $arch = x64 ] && echo 64 || echo 32)
for v in 'DisplayName *REG_SZ *Zelcor$' 'Publisher *REG_SZ *Orvent' 'DisplayVersion *REG_SZ *7.1.1' \
         'InstallLocation *REG_SZ *C:\\zelcor-msi'; do
    grep -q "$v" "$work/arp.txt" || fail "the installed-programs entry lacks $v"
done
echo "== report =="
capture "$work/report.txt" "$unix_target/zcadmin.exe" report
[ $rc -eq 0 ] || fail "zcadmin report exited with $rc"
grep -q 'ProductHome *"C:\\zelcor-msi"' "$work/report.txt" || fail "the report shows no ProductHome"
grep -q 'recorded version: 7.1.1.2' "$work/report.txt" || fail "the report shows no version record"
grep -q 'Brkd *installed' "$work/report.txt" || fail "the report shows no installed service"
echo "== doctor =="
capture "$work/doctor.txt" "$unix_target/zcadmin.exe" doctor analyse
cat "$work/doctor.txt"
[ $rc -eq 0 ] || fail "the doctor found problems after the install"

# ---- repair ----------------------------------------------------------------
# Wine's msiexec answers 1605 (unknown product) to /fa PACKAGE and has no /f
# of a product code: the test asks for the same repair with the properties
# that /fa stands for (REINSTALL=ALL, REINSTALLMODE a: every file again).
echo "== repair: msiexec /i zelcor.msi REINSTALL=ALL REINSTALLMODE=amus (/fa on Windows) =="
rm -f "$unix_target/zcdoc.dll" "$unix_target/bin/vozirov.exe"
msi repair /i "$pkg" REINSTALL=ALL REINSTALLMODE=amus
[ $rc -eq 0 ] || fail "the repair exited with $rc"
[ -f "$unix_target/zcdoc.dll" ] || fail "the repair did not bring back zcdoc.dll"
[ -f "$unix_target/bin/vozirov.exe" ] || fail "the repair did not bring back bin/vozirov.exe"

# ---- uninstall -------------------------------------------------------------
echo "== uninstall: msiexec /x zelcor.msi =="
msi uninstall /x "$pkg"
show_steps uninstall
[ $rc -eq 0 ] || fail "the uninstall exited with $rc"
for step in 'Service Brkd' 'Doctor registration' 'Shared memory' 'Product key tree' 'Per-user product key'; do
    grep -q "zcmsica: $step:" "$work/uninstall.log" || fail "the uninstall's log holds no line \"$step\""
done
snapshot "$work/after-uninstall.txt"
same "$work/before.txt" "$work/after-uninstall.txt" "after the uninstall"

# ---- a failure late in the install: rolled back ----------------------------
echo "== a failure injected into the step Identity =="
msi failed /i "$pkg" INSTALLDIR="$target" ZCPASSWORD="$password" ZCTESTFAILSTEP=Identity
show_steps failed
[ $rc -eq $failed_rc ] || fail "the install with a failing step exited with $rc (1603 expected)"
grep -q 'zcmsica: Failed: *the step Identity was told to fail' "$work/failed.log" || fail "the failure is not in the log"
grep -q 'zcmsica: Undo Registry:' "$work/failed.log" || fail "the log shows no rollback of the first step"
grep -q -- "$password" "$work/failed.log" && fail "the failed install's log holds the password"
snapshot "$work/after-failed.txt"
same "$work/before.txt" "$work/after-failed.txt" "after the rolled-back install"

# ---- no password for the service account: refused before any change --------
# (Under Wine a wrong password cannot be told from a right one: services run
# as the calling user and the password test has no shared profile folder,
# so the test of a wrong password stopping the install needs Windows; a
# missing one stops it here as there.)
echo "== no password =="
msi nopassword /i "$pkg" INSTALLDIR="$target"
show_steps nopassword
[ $rc -eq $failed_rc ] || fail "the install without a password exited with $rc (1603 expected)"
grep -q 'zcmsica: Failed: *no password for the service account' "$work/nopassword.log" || fail "no reason for the refusal"
grep -q 'zcmsica: ProductHome:' "$work/nopassword.log" && fail "the install without a password ran a step"
snapshot "$work/after-nopassword.txt"
same "$work/before.txt" "$work/after-nopassword.txt" "after the install without a password"

# ---- a newer recorded version: refused before any change -------------------
echo "== a newer version recorded =="
run reg add 'HKLM\Software\Orvent\Zelcor\CurrentVersion' /v ZelcorMajorVersion /t REG_SZ /d 9.0 /f /reg:32 >/dev/null
snapshot "$work/before-newer.txt"
msi newer /i "$pkg" INSTALLDIR="$target" ZCPASSWORD="$password"
show_steps newer
[ $rc -eq $failed_rc ] || fail "the install over a newer version exited with $rc (1603 expected)"
grep -q 'zcmsica: Failed: *a newer version (9.0) is installed' "$work/newer.log" || fail "the refusal does not name the newer version"
grep -q 'zcmsica: Registry:\|zcmsica: ProductHome:' "$work/newer.log" && fail "the refused install ran a step"
snapshot "$work/after-newer.txt"
same "$work/before-newer.txt" "$work/after-newer.txt" "after the refused install"
run reg delete 'HKLM\Software\Orvent' /f /reg:32 >/dev/null 2>&1 || true

# ---- a major upgrade from a lower version ----------------------------------
# On Windows, RemoveExistingProducts runs the earlier package's uninstall
# with UPGRADINGPRODUCTCODE set, and its uninstall actions then keep the
# configuration and the services (stopped) for the version that replaces
# it. Wine's RemoveExistingProducts runs that uninstall without the
# property, as a plain removal: the first round shows what Wine does (one
# product left, the new version installed and working); the second runs
# Windows' sequence step by step (the earlier package's uninstall with
# UPGRADINGPRODUCTCODE, then the new install), which keeps the configuration.
check_upgraded() {    # ROUND
    entries=$(zelcor_entries)
    [ "$entries" -eq 1 ] || fail "$1: $entries products named Zelcor are listed (1 expected)"
    capture "$work/arp-$1.txt" reg query "$uninstall_key\\$code" /reg:$([ $arch = x64 ] && echo 64 || echo 32)
    grep -q 'DisplayVersion *REG_SZ *7.1.1' "$work/arp-$1.txt" || fail "$1: the listed product is not the new version"
    capture "$work/params-$1.txt" reg query 'HKLM\Software\Orvent\Zelcor\CurrentVersion' /reg:32
    grep -q 'ProductHome *REG_SZ *C:\\zelcor-msi$' "$work/params-$1.txt" || fail "$1: no ProductHome"
    for name in Brkd VoziRov zccredmgr; do
        capture "$work/sc-$1-$name.txt" sc query "$name"
        grep -q RUNNING "$work/sc-$1-$name.txt" || fail "$1: the service $name does not run"
    done
    capture "$work/doctor-$1.txt" "$unix_target/zcadmin.exe" doctor analyse
    [ $rc -eq 0 ] || { cat "$work/doctor-$1.txt"; fail "$1: the doctor found problems"; }
}
echo "== major upgrade from 7.1.0.1 (the platform's RemoveExistingProducts) =="
msi old /i "$old" INSTALLDIR="$target" ZCPASSWORD="$password"
[ $rc -eq 0 ] || fail "the install of the lower version exited with $rc"
[ "$(zelcor_entries)" -eq 1 ] || fail "the lower version is not listed once"
msi upgrade /i "$pkg" INSTALLDIR="$target" ZCPASSWORD="$password"
show_steps upgrade
[ $rc -eq 0 ] || fail "the upgrade exited with $rc"
check_upgraded upgrade
msi uninstall-upgrade /x "$pkg"
[ $rc -eq 0 ] || fail "the uninstall after the upgrade exited with $rc"
snapshot "$work/after-upgrade.txt"
same "$work/before.txt" "$work/after-upgrade.txt" "after the upgrade's uninstall"

echo "== major upgrade from 7.1.0.1 (Windows' sequence: the earlier uninstall with UPGRADINGPRODUCTCODE) =="
msi old2 /i "$old" INSTALLDIR="$target" ZCPASSWORD="$password"
[ $rc -eq 0 ] || fail "the second install of the lower version exited with $rc"
# Configuration made after the first install: it must outlive the upgrade.
run reg add 'HKLM\Software\Orvent\Zelcor\CurrentVersion' /v ServerType /t REG_SZ /d upgrade-kept /f /reg:32 >/dev/null
run reg add 'HKCU\Software\Orvent\Zelcor\CurrentVersion' /v UserSetting /t REG_SZ /d user-kept /f >/dev/null
msi old-removed /x "$old" UPGRADINGPRODUCTCODE="$code"
show_steps old-removed
[ $rc -eq 0 ] || fail "the earlier package's uninstall for the upgrade exited with $rc"
grep -q 'zcmsica: Service Brkd: *stopped (kept' "$work/old-removed.log" || fail "the upgrade's uninstall did not keep the services"
msi upgrade2 /i "$pkg" INSTALLDIR="$target" ZCPASSWORD="$password"
show_steps upgrade2
[ $rc -eq 0 ] || fail "the install after the earlier package's removal exited with $rc"
check_upgraded upgrade2
grep -q 'ServerType *REG_SZ *upgrade-kept' "$work/params-upgrade2.txt" || fail "the upgrade lost the configuration"
capture "$work/user-upgrade2.txt" reg query 'HKCU\Software\Orvent\Zelcor\CurrentVersion'
grep -q 'UserSetting *REG_SZ *user-kept' "$work/user-upgrade2.txt" || fail "the upgrade lost the user's settings"
msi uninstall-upgrade /x "$pkg"
[ $rc -eq 0 ] || fail "the uninstall after the upgrade exited with $rc"
snapshot "$work/end.txt"
same "$work/before.txt" "$work/end.txt" "at the end of the test"

if [ $failures -ne 0 ]; then
    echo "$failures failures (logs in $work)"
    exit 1
fi
echo "all package scenarios passed"
