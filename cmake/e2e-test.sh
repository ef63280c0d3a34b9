#!/bin/sh
# e2e-test.sh BUILD_DIR
# The demo installer end to end in the test prefix: a snapshot of what an
# install touches (the product's keys in both hives and views, the doctor's
# class registration in both views, the target folder, the start menu's
# programs folder and the service list); an unattended install, the report,
# the doctor, the uninstall, and the snapshot again, which must be the same;
# a second install and uninstall; then installs that must fail (a target that
# cannot be created, no password for the service account, a newer recorded
# version), each printing its reason and leaving the snapshot as it was.
# Exit 77 (skipped) without a display: the installer's pages need one.
set -e
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
[ -n "$DISPLAY" ] || { echo "no DISPLAY: the installer's pages cannot be shown: skipped"; exit 77; }
prefix=${VZ_WINEPREFIX:-$build/wineprefix}
"$here/wine-prefix.sh" up "$prefix" >/dev/null
run() { "$here/wine-run.sh" "$prefix" "$@"; }
work="$build/e2e"
rm -rf "$work"; mkdir -p "$work"
target='C:\zelcor-e2e'
unix_target="$prefix/drive_c/zelcor-e2e"
blocker="$prefix/drive_c/zelcor-e2e-blocker"
programs="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
zcsetup="$build/bin/zcsetup.exe"
zcadmin="$build/bin/zcadmin.exe"
clsid='{BA524F30-1D6B-11D0-AF8E-00A0244542F6}'
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# What an install touches, as text.
snapshot() {
    {
        for view in 32 64; do
            echo "## HKLM\\Software\\Orvent (view $view)"
            run reg query 'HKLM\Software\Orvent' /s /reg:$view 2>&1 || true
            for key in "CLSID\\$clsid" ZCDoctor ZCDoctor7.1.1.2; do
                echo "## HKCR\\$key (view $view)"
                run reg query "HKCR\\$key" /s /reg:$view 2>&1 || true
            done
        done
        echo "## HKCU\\Software\\Orvent"
        run reg query 'HKCU\Software\Orvent' /s 2>&1 || true
        echo "## services"
        run reg query 'HKLM\System\CurrentControlSet\Services' 2>&1 || true
        echo "## files"
        (cd "$prefix/drive_c" && find zelcor-e2e zelcor-e2e-blocker 2>/dev/null | sort) || true
        echo "## start menu"
        (cd "$programs" 2>/dev/null && find . | sort) || true
    } | tr -d '\r' >"$1"
}

same() {
    if ! diff -u "$1" "$2" >"$work/diff.txt"; then
        fail "$3: the machine is not as before"
        cat "$work/diff.txt"
    fi
}

# An answers file; the password is made for this test.
answers() {
    f="$work/$1.ini"
    : >"$f"
    chmod 600 "$f"
    shift
    printf '%s\n' "$@" >"$f"
    echo "Z:$f"
}
password="pw-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
good=$(answers good "[install]" "components = all" "shortcuts = all" "password = $password")

# The test needs the product's keys absent: it cannot tell what an install
# and an uninstall did to keys another test left behind.
trap 'rm -f "$work"/*.ini' EXIT
if run reg query 'HKLM\Software\Orvent\Zelcor\CurrentVersion' /reg:32 >/dev/null 2>&1; then
    echo "FAIL: the product key exists before the test (left by another test?):"
    run reg query 'HKLM\Software\Orvent\Zelcor\CurrentVersion' /s /reg:32 >"$work/left.txt" 2>&1 || true
    tr -d '\r' <"$work/left.txt" | sed 's/^/    /'
    exit 1
fi
rm -rf "$unix_target" "$blocker"

capture() {    # capture FILE PROGRAM [ARGS...]: output (without CRs) in FILE, the exit in $rc
    out=$1
    shift
    rc=0
    run "$@" >"$out.raw" 2>&1 || rc=$?
    tr -d '\r' <"$out.raw" >"$out"
    rm -f "$out.raw"
}

install() {    # install NAME [ANSWERS] [TARGET]: output in $work/NAME.out
    name=$1
    rc=0
    run "$zcsetup" --unattended "${3:-$target}" --answers "${2:-$good}" >"$work/$name.out" 2>&1 || rc=$?
    tr -d '\r' <"$work/$name.out" >"$work/$name.txt"
    return $rc
}

snapshot "$work/before.txt"

# ---- install, report, doctor, uninstall ------------------------------------
for round in first second; do
    echo "== $round install =="
    if install "install-$round"; then
        grep -q '^The install is complete' "$work/install-$round.txt" || fail "$round install: no completion line"
    else
        fail "the $round install exited with $rc"
    fi
    cat "$work/install-$round.txt"
    for step in Administrator 'Recorded version' 'Disk space' Copy ProductHome 'Version record' \
                'Product group' 'Service account' 'Logon as a service' 'Password test' \
                'Access on the product key' 'Shortcut Zelcor Admin' 'Doctor registration' 'Identity tables'; do
        grep -q "^$step:" "$work/install-$round.txt" || fail "$round install: no step \"$step\""
    done
    for f in varuzav.dll liborventks.dll zcadmin.exe testsvc.exe zcdoc.dll resdll samples/readme.txt; do
        [ -e "$unix_target/$f" ] || fail "$round install: not installed: $f"
    done
    [ -f "$programs/Zelcor/Zelcor Admin.lnk" ] || fail "$round install: no shortcut Zelcor Admin"
    server=$( (run reg query "HKCR\\CLSID\\$clsid\\InprocServer32" /ve /reg:32 || true
               run reg query "HKCR\\CLSID\\$clsid\\InprocServer32" /ve /reg:64 || true) 2>&1 | tr -d '\r')
    case "$server" in *'C:\zelcor-e2e\zcdoc.dll'*) ;; *) fail "$round install: the doctor is not registered from the target" ;; esac

    if [ $round = first ]; then
        echo "== report =="
        capture "$work/report.txt" "$unix_target/zcadmin.exe" report
        [ $rc -eq 0 ] || fail "zcadmin report exited with $rc"
        grep -q 'ProductHome *"C:\\zelcor-e2e"' "$work/report.txt" || fail "the report shows no ProductHome"
        grep -q 'recorded version: 7.1.1.2' "$work/report.txt" || fail "the report shows no version record"
        grep -q 'Brkd *installed' "$work/report.txt" || fail "the report shows no installed service"
        echo "== doctor =="
        capture "$work/doctor.txt" "$unix_target/zcadmin.exe" doctor analyse
        cat "$work/doctor.txt"
        [ $rc -eq 0 ] || fail "the doctor found problems"
        # A broken parameter: found, repaired by the doctor.
        run "$zcadmin" param del HostData --yes >/dev/null || fail "HostData cannot be deleted"
        capture "$work/doctor-broken.txt" "$unix_target/zcadmin.exe" doctor analyse
        [ $rc -eq 1 ] || fail "the doctor did not find the missing HostData"
        grep -q 'PROBLEM Registry: the host-data directory' "$work/doctor-broken.txt" || fail "no HostData problem"
        capture "$work/repair.txt" "$unix_target/zcadmin.exe" doctor repair
        cat "$work/repair.txt"
        [ $rc -eq 0 ] || fail "the doctor's repair left problems"
        grep -q '^repaired: Registry: the host-data directory' "$work/repair.txt" || fail "HostData was not repaired"
    fi

    echo "== $round uninstall =="
    if [ $round = second ]; then
        # A file that cannot be removed (a folder with something in it has
        # taken its place): the uninstall lists it and does the rest.
        rm -f "$unix_target/samples/readme.txt"
        mkdir -p "$unix_target/samples/readme.txt"
        echo kept >"$unix_target/samples/readme.txt/note"
    fi
    capture "$work/uninstall-$round.txt" "$zcsetup" --uninstall "$target"
    cat "$work/uninstall-$round.txt"
    if [ $round = first ]; then
        [ $rc -eq 0 ] || fail "the $round uninstall exited with $rc"
    else
        [ $rc -eq 1 ] || fail "the uninstall with a file in the way exited with $rc"
        grep -q '^The uninstall could not remove:' "$work/uninstall-$round.txt" || fail "no list of what was left"
        grep -q 'C:\\zelcor-e2e\\samples\\readme.txt' "$work/uninstall-$round.txt" || fail "the file in the way is not listed"
        rm -rf "$unix_target"
    fi
    snapshot "$work/after-$round.txt"
    same "$work/before.txt" "$work/after-$round.txt" "after the $round uninstall"
done

# ---- installs that fail: each stops with its reason and undoes itself -----
expect_failure() {    # NAME REASON-PATTERN [ANSWERS] [TARGET]
    name=$1 reason=$2
    snapshot "$work/before-$name.txt"
    if install "$name" "${3:-$good}" "${4:-$target}"; then
        fail "$name: the install succeeded"
        run "$zcsetup" --uninstall "${4:-$target}" >/dev/null 2>&1 || true
    fi
    echo "== $name =="
    cat "$work/$name.txt"
    grep -q "^The install stops: $reason" "$work/$name.txt" || fail "$name: no reason \"$reason\""
    snapshot "$work/after-$name.txt"
    same "$work/before-$name.txt" "$work/after-$name.txt" "$name"
}

# A target below a file: its folder cannot be created.
echo "not a folder" >"$blocker"
expect_failure unwritable-target "the target folder C:\\\\zelcor-e2e-blocker\\\\Zelcor cannot be created" \
    "$good" 'C:\zelcor-e2e-blocker\Zelcor'
rm -f "$blocker"

# No password for the service account (the answers give none, standard
# input is empty): the install stops after the copy and the registry steps.
# Under Wine a wrong password cannot be told from a right one: services run
# as the calling user, and the password test has no shared profile folder.
nopass=$(answers nopass "components = all")
expect_failure no-password "no password for the service account" "$nopass"
grep -q '^Copy:' "$work/no-password.txt" || fail "no-password: the install stopped before the copy"
grep -q 'remove the product key tree: done' "$work/no-password.txt" || fail "no-password: the key tree was not removed"

# A newer recorded version: nothing is changed.
run "$zcadmin" reg set ROOT ZelcorMajorVersion sz 9.0 >/dev/null || fail "the version cannot be recorded"
expect_failure newer-version "a newer version (9.0) is installed"
grep -q '^Nothing was changed' "$work/newer-version.txt" || fail "newer-version: something was changed"
run "$zcadmin" reg del ROOT ZelcorMajorVersion --yes >/dev/null || true
for key in 'HKLM\Software\Orvent\Zelcor\CurrentVersion' 'HKLM\Software\Orvent\Zelcor' 'HKLM\Software\Orvent'; do
    run "$zcadmin" reg del "$key" --yes >/dev/null 2>&1 || true
done
snapshot "$work/end.txt"
same "$work/before.txt" "$work/end.txt" "at the end of the test"

rm -rf "$unix_target" "$blocker"
if [ $failures -ne 0 ]; then
    echo "end to end: $failures failure(s)"
    exit 1
fi
echo "end to end: install, report, doctor and uninstall as expected; failed installs undone"
