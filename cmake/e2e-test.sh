#!/bin/sh
# e2e-test.sh BUILD_DIR
# The demo installer end to end in the test prefix: a snapshot of what an
# install touches (the product's keys in both hives and views, the doctor's
# class registration in both views, the target folder, the start menu's
# programs folder and the service list); an unattended install, the report,
# the doctor, the uninstall, and the snapshot again, which must be the same;
# a second install and uninstall; then installs that must fail (a target that
# cannot be created, no password for the service account, a newer recorded
# version), each printing its reason and leaving the snapshot as it was;
# then the record's defences (tampered lines, a record others may write, an
# old record planted in the target), links planted in the installed tree,
# and installs killed at points spread over every step, each cleaned up by
# the next uninstall or install.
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
programs_win='C:\ProgramData\Microsoft\Windows\Start Menu\Programs'
drivers="$prefix/drive_c/windows/system32/drivers"
record='HKLM\Software\Orvent\ZelcorSetup\c:/zelcor-e2e'
outside="$prefix/drive_c/zelcor-e2e-outside"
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
        for view in 32 64; do
            echo "## the installed-programs entry (view $view)"
            run reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelcor' /s /reg:$view 2>&1 || true
        done
        echo "## HKCU\\Software\\Orvent"
        run reg query 'HKCU\Software\Orvent' /s 2>&1 || true
        echo "## services"
        run reg query 'HKLM\System\CurrentControlSet\Services' 2>&1 || true
        echo "## files"
        (cd "$prefix/drive_c" && find zelcor-e2e zelcor-e2e-blocker zelcor-e2e-outside 2>/dev/null | sort) || true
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
trap 'rm -f "$work"/*.ini "$drivers/lyfs40.sys" "$drivers/lyfs50.sys"' EXIT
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
    # The driver row is registered only when its driver file is there: a
    # stand-in file for the first round, none for the second.
    if [ $round = first ]; then
        mkdir -p "$drivers"
        : >"$drivers/lyfs40.sys"
        : >"$drivers/lyfs50.sys"
    else
        rm -f "$drivers/lyfs40.sys" "$drivers/lyfs50.sys"
    fi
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
    # Every program service with its program in place, running.
    for svc in Brkd:brkd_server VoziRov:vozirov zccredmgr:zccredmgr; do
        name=${svc%%:*} program=${svc#*:}
        [ -f "$unix_target/bin/$program.exe" ] || fail "$round install: no program bin/$program.exe"
        grep -q "^Service $name: *installed and running" "$work/install-$round.txt" ||
            fail "$round install: the service $name is not reported running"
        capture "$work/sc-$name.txt" sc query "$name"
        grep -q RUNNING "$work/sc-$name.txt" || fail "$round install: the service $name does not run"
    done
    if [ $round = first ]; then
        grep -q '^Service Lyfs: *installed' "$work/install-$round.txt" || fail "the driver row was not registered"
    else
        grep -q '^Service Lyfs: *not registered: its driver file' "$work/install-$round.txt" ||
            fail "the driver row was registered without its driver file"
    fi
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

        echo "== the log and the installed-programs entry =="
        log=$(sed -n 's/^Log: *\(C:.*\.log\)$/\1/p' "$work/install-first.txt")
        unix_log="$prefix/drive_c/$(printf '%s' "${log#C:\\}" | tr '\\' /)"
        case "$log" in 'C:\ProgramData\Zelcor\Logs\zcsetup-install-'*) ;; *) fail "the install names no log in ProgramData: $log" ;; esac
        grep -q "^The log of this run is $(printf '%s' "$log" | sed 's/\\/\\\\/g')\.\$" "$work/install-first.txt" ||
            fail "the install does not say where its log is at the end"
        tr -d '\r' <"$unix_log" >"$work/install-log.txt" 2>/dev/null || fail "no log file $unix_log"
        grep -Eq '^20[0-9]{2}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} Identity tables: ' "$work/install-log.txt" ||
            fail "the log holds no timestamped step"
        grep -q ' The install is complete' "$work/install-log.txt" || fail "the log does not end with the install"
        progress=$(grep -c '^Copy progress:' "$work/install-first.txt")
        [ "$progress" -ge 1 ] && [ "$progress" -le 11 ] || fail "the copy printed $progress progress lines"
        capture "$work/entry.txt" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelcor' /reg:32
        for v in 'DisplayName *REG_SZ *Zelcor$' 'DisplayVersion *REG_SZ *7.1.1.2' 'Publisher *REG_SZ *Orvent' \
                 'InstallLocation *REG_SZ *C:\\zelcor-e2e$' 'EstimatedSize *REG_DWORD *0x[1-9a-f]' 'NoRemove *REG_DWORD *0x1'; do
            grep -q "$v" "$work/entry.txt" || fail "the installed-programs entry lacks $v"
        done

        echo "== a second install into another folder =="
        rc=0
        install other-folder "$good" 'C:\zelcor-e2e-other' || true
        cat "$work/other-folder.txt"
        [ $rc -eq 1 ] || fail "the install into another folder exited with $rc"
        grep -q '^The install stops: Zelcor is already installed in C:\\zelcor-e2e; remove it first' "$work/other-folder.txt" ||
            fail "the install into another folder does not name the existing install"
        [ ! -e "$prefix/drive_c/zelcor-e2e-other" ] || fail "the refused install made its folder"
        [ -f "$unix_target/zcdoc.dll" ] || fail "the refused install touched the existing one"

        echo "== an install over the same folder =="
        install over-first || fail "the install over the first exited with $rc"
        grep -q '^Earlier install: *recorded' "$work/over-first.txt" || fail "the install over the first is not a repair"

        # What the uninstall must find already gone: files, a shortcut and a
        # service removed by hand.
        rm -rf "$unix_target/samples" "$unix_target/zcdoctor.exe" "$programs/Zelcor/Zelcor Admin.lnk"
        run sc stop VoziRov >/dev/null 2>&1 || true
        sleep 1
        run sc delete VoziRov >/dev/null 2>&1 || fail "the service VoziRov cannot be deleted by hand"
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
        [ $rc -eq 0 ] || fail "the uninstall after files were deleted by hand exited with $rc"
        for gone in '^Service VoziRov: *already gone' '^Shortcut: .*Zelcor Admin.lnk already gone' \
                    '^Files: .* already gone' '^Installed-programs entry: *removed' '^Log: *C:\\ProgramData'; do
            grep -q "$gone" "$work/uninstall-$round.txt" || fail "the uninstall does not report $gone"
        done
        [ -n "$(find "$prefix/drive_c/ProgramData/Zelcor/Logs" -name 'zcsetup-uninstall-*.log')" ] ||
            fail "the uninstall left no log"
        [ -f "$unix_log" ] || fail "the install's log went with the uninstall"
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

# ---- the record's defences -------------------------------------------------
# Lines the installer never writes, or that name what is not this install's:
# each is ignored, and what it names is left alone.
tab=$(printf '\t')
other_service='C:\zelcor-e2e-outside\vozirov.exe'
echo "== tampered record =="
install tampered-install || fail "tampered: the install exited with $rc"
mkdir -p "$programs/Other" "$prefix/drive_c/zelcor-e2e-outside"
echo kept >"$programs/Other/keep.lnk"
cp "$unix_target/zcdoc.dll" "$prefix/drive_c/zelcor-e2e-outside/zcdoc.dll"
n=900000
for line in "service${tab}7" "account${tab}Administrator${tab}S-1-5-21-1-2-3-500" \
            "group${tab}Administrators${tab}S-1-5-32-544" "right${tab}root${tab}S-1-5-18" \
            "account${tab}root${tab}S-1-5-21-9-9-9-1001" \
            "shortcut${tab}$programs_win\\Other\\keep.lnk" "folder${tab}$programs_win\\Other" \
            "doctor-previous${tab}7.0${tab}C:\\zelcor-e2e-outside\\zcdoc.dll" \
            "doctor${tab}C:\\zelcor-e2e-outside\\zcdoc.dll" "file${tab}..\\outside.txt" \
            "parent${tab}C:\\zelcor-e2e-outside" "tree${tab}C:\\zelcor-e2e-outside"; do
    n=$((n + 1))
    run reg add "$record" /v "L$n" /t REG_SZ /d "$line" /f /reg:32 >/dev/null || fail "tampered: cannot add $line"
done
# A service of the table whose program is no longer this target's (made
# again by hand for another program).
run sc stop VoziRov >/dev/null 2>&1 || true
sleep 1
run sc delete VoziRov >/dev/null 2>&1 || true
sleep 1
run sc create VoziRov binpath= "$other_service" >/dev/null || fail "tampered: VoziRov cannot be made again"
capture "$work/tampered-uninstall.txt" "$zcsetup" --uninstall "$target"
cat "$work/tampered-uninstall.txt"
[ $rc -eq 0 ] || fail "tampered: the uninstall exited with $rc"
ignored=$(grep -c '^Record line: *ignored' "$work/tampered-uninstall.txt" || true)
[ "$ignored" -eq 10 ] || fail "tampered: $ignored lines ignored, not 10"
grep -q '^Remove account: *root: left alone' "$work/tampered-uninstall.txt" || fail "tampered: root's SID not checked"
grep -q '^Service VoziRov: *left alone' "$work/tampered-uninstall.txt" || fail "tampered: VoziRov not left alone"
grep -q '^Earlier doctor registration: .*zelcor-e2e-outside.*dropped' "$work/tampered-uninstall.txt" ||
    fail "tampered: an earlier doctor server in a folder others may write was not dropped"
[ -f "$programs/Other/keep.lnk" ] || fail "tampered: a shortcut outside the product's folders was removed"
[ -f "$prefix/drive_c/zelcor-e2e-outside/zcdoc.dll" ] || fail "tampered: a file outside the target was removed"
capture "$work/sc-left.txt" sc query VoziRov
grep -q VoziRov "$work/sc-left.txt" || fail "tampered: VoziRov (another program's now) was removed"
run sc delete VoziRov >/dev/null || true
rm -rf "$programs/Other" "$prefix/drive_c/zelcor-e2e-outside"
snapshot "$work/after-tampered.txt"
same "$work/before.txt" "$work/after-tampered.txt" "after the tampered uninstall"

# A record that someone but the administrators may write: refused by the
# uninstall and by an install, with exit code 4, nothing changed.
echo "== record others may write =="
# The first install leaves the services out, and gives no password: it
# needs none, and leaves the service account, its right and the password
# test alone.
noservices=$(answers noservices "services = no")
install refused-base "$noservices" </dev/null || fail "refused: the first install exited with $rc"
grep -q '^Service account: *not needed (services = no)' "$work/refused-base.txt" || fail "services = no: the account was not left alone"
grep -Eq '^(Logon as a service|Password test|Service (Brkd|VoziRov|Lyfs|zccredmgr)):' "$work/refused-base.txt" &&
    fail "services = no: a service, the logon right or the password test was touched"
other='HKLM\Software\Orvent\ZelcorSetup\c:/zelcor-e2e-other'
run reg add "$other" /v Target /t REG_SZ /d 'C:\zelcor-e2e-other' /f /reg:32 >/dev/null
run reg add "$other" /v State /t REG_SZ /d complete /f /reg:32 >/dev/null
run "$zcadmin" acl key "$other" Users --yes >/dev/null || fail "the record's access list cannot be widened"
snapshot "$work/before-refused.txt"
capture "$work/refused-uninstall.txt" "$zcsetup" --uninstall 'C:\zelcor-e2e-other'
cat "$work/refused-uninstall.txt"
[ $rc -eq 4 ] || fail "a record others may write: the uninstall exited with $rc, not 4"
grep -q 'c:/zelcor-e2e-other is refused: ' "$work/refused-uninstall.txt" || fail "no reason for the refusal"
rc=0
install refused-install || true
[ $rc -eq 4 ] || fail "a record others may write: the install exited with $rc, not 4"
grep -q '^Nothing was changed' "$work/refused-install.txt" || fail "refused install: something was changed"
snapshot "$work/after-refused.txt"
same "$work/before-refused.txt" "$work/after-refused.txt" "after the refused install and uninstall"
run reg delete "$other" /f /reg:32 >/dev/null 2>&1 || fail "the widened record cannot be deleted"
capture "$work/refused-base-uninstall.txt" "$zcsetup" --uninstall "$target"
[ $rc -eq 0 ] || fail "refused: the uninstall of the first install exited with $rc"
snapshot "$work/after-refused-base.txt"
same "$work/before.txt" "$work/after-refused-base.txt" "after the records others may write"

# An old uninstall list planted in an existing target, naming a start-menu
# folder and shortcut of someone else: never read. The existing target's
# access list is reset.
echo "== planted record =="
mkdir -p "$unix_target" "$programs/Planted"
echo kept >"$programs/Planted/keep.lnk"
printf 'folder\t%s\\Planted\r\nshortcut\t%s\\Planted\\keep.lnk\r\nservice\t1\r\n' "$programs_win" "$programs_win" \
    >"$unix_target/zcsetup-uninstall.txt"
snapshot "$work/before-planted.txt"
install planted-install || fail "planted: the install exited with $rc"
grep -q '^Target folder: .* exists; .*reset' "$work/planted-install.txt" || fail "planted: the target's access list was not reset"
capture "$work/planted-uninstall.txt" "$zcsetup" --uninstall "$target"
cat "$work/planted-uninstall.txt"
[ $rc -eq 0 ] || fail "planted: the uninstall exited with $rc"
grep -q 'Planted' "$work/planted-uninstall.txt" && fail "planted: the planted lines were read"
snapshot "$work/after-planted.txt"
same "$work/before-planted.txt" "$work/after-planted.txt" "after the install over a planted record"
rm -rf "$unix_target" "$programs/Planted"

# Links in var\cache to folders outside the target (one with a file, one
# empty): the uninstall never goes through them.
echo "== links in the tree =="
install links-install || fail "links: the install exited with $rc"
mkdir -p "$outside/full" "$outside/empty"
echo kept >"$outside/full/keep.txt"
ln -s "$outside/full" "$unix_target/var/cache/full-link"
ln -s "$outside/empty" "$unix_target/var/cache/empty-link"
ln -s "$outside/full/keep.txt" "$unix_target/samples/keep-link.txt"
capture "$work/links-uninstall.txt" "$zcsetup" --uninstall "$target"
cat "$work/links-uninstall.txt"
[ -f "$outside/full/keep.txt" ] || fail "links: the uninstall removed a file outside the target through a link"
[ -d "$outside/empty" ] || fail "links: the uninstall removed an empty folder outside the target through a link"
rm -rf "$unix_target" "$outside"
snapshot "$work/after-links.txt"
same "$work/before.txt" "$work/after-links.txt" "after the uninstall with links"

# ---- installs killed at points spread over their steps ---------------------
# The test hook ends the installer at its Nth step or record line (a step
# about to be printed, a change about to be recorded). Each killed install is
# cleaned up by the uninstall (even trials) or by the next install (odd
# trials, then uninstalled); the machine must be as before each time. Then
# uninstalls killed part of the way, finished by the next run.
echo "== killed installs =="
install probe-install || fail "kill test: the probe install exited with $rc"
steps=$(grep -c '^[A-Z][A-Za-z -]*: ' "$work/probe-install.txt" || true)
lines=$(run reg query "$record" /reg:32 2>/dev/null | grep -c ' L[0-9]' || true)
run "$zcsetup" --uninstall "$target" >/dev/null 2>&1 || fail "kill test: the probe's uninstall failed"
points=$((steps + lines))
trials=20
stride=$((points / trials))
[ $stride -ge 1 ] || stride=1
trial=0 point=1
while [ $point -le $points ]; do
    trial=$((trial + 1))
    rc=0
    ZCSETUP_TEST_STOP_AT=$point run "$zcsetup" --unattended "$target" --answers "$good" >"$work/kill-$trial.out" 2>&1 || rc=$?
    tr -d '\r' <"$work/kill-$trial.out" >"$work/kill-$trial.txt"
    if [ $rc -ne 99 ] && [ $rc -ne 0 ]; then
        fail "kill trial $trial (point $point): the install exited with $rc"
        cat "$work/kill-$trial.txt"
    fi
    last=$(grep -v '^(stopped' "$work/kill-$trial.txt" | tail -1)
    recorded=0
    run reg query "$record" /reg:32 >/dev/null 2>&1 && recorded=1
    if [ $((trial % 2)) -eq 1 ] && [ $rc -eq 99 ]; then
        install "kill-$trial-again" || fail "kill trial $trial: the install after the kill exited with $rc"
        if [ $recorded = 1 ]; then
            grep -q '^An interrupted install of C:\\zelcor-e2e was found' "$work/kill-$trial-again.txt" ||
                fail "kill trial $trial: the next install did not undo the interrupted one"
        fi
    fi
    capture "$work/kill-$trial-uninstall.txt" "$zcsetup" --uninstall "$target"
    if [ $rc -ne 0 ] && [ $rc -ne 1 ]; then fail "kill trial $trial: the uninstall exited with $rc"; fi
    printf 'trial %s: stopped at point %s of %s (after "%s"); uninstall exit %s\n' "$trial" "$point" "$points" "$last" "$rc"
    snapshot "$work/after-kill-$trial.txt"
    if ! diff -u "$work/before.txt" "$work/after-kill-$trial.txt" >"$work/diff.txt"; then
        fail "kill trial $trial (point $point): the machine is not as before"
        cat "$work/diff.txt"
        cat "$work/kill-$trial.txt" "$work/kill-$trial-uninstall.txt"
        rm -rf "$unix_target"
    fi
    point=$((point + stride))
done
[ $trial -ge 20 ] || fail "kill test: only $trial trials"
# Uninstalls killed part of the way: finished by the next uninstall, or by
# the next install (before it installs again).
for stop in 4 9; do
    install "kill-uninstall-$stop" || fail "killed uninstall: the install exited with $rc"
    rc=0
    ZCSETUP_TEST_STOP_AT=$stop run "$zcsetup" --uninstall "$target" >"$work/kill-uninstall-$stop.out" 2>&1 || rc=$?
    [ $rc -eq 99 ] || fail "killed uninstall (point $stop): the uninstall exited with $rc"
    if [ $stop = 4 ]; then
        capture "$work/kill-uninstall-$stop-again.txt" "$zcsetup" --uninstall "$target"
        grep -q '^The uninstall of C:\\zelcor-e2e was interrupted; going on with it' "$work/kill-uninstall-$stop-again.txt" ||
            fail "killed uninstall: the next uninstall did not say it goes on"
    else
        install "kill-uninstall-$stop-install" || fail "killed uninstall: the next install exited with $rc"
        grep -q '^An interrupted uninstall of C:\\zelcor-e2e was found; finishing it first' \
            "$work/kill-uninstall-$stop-install.txt" || fail "killed uninstall: the next install did not finish it"
        capture "$work/kill-uninstall-$stop-again.txt" "$zcsetup" --uninstall "$target"
    fi
    [ $rc -eq 0 ] || fail "killed uninstall (point $stop): the uninstall after it exited with $rc"
    snapshot "$work/after-kill-uninstall-$stop.txt"
    same "$work/before.txt" "$work/after-kill-uninstall-$stop.txt" "after an uninstall killed at point $stop"
done
install kill-final || fail "kill test: the final install exited with $rc"
capture "$work/kill-final-uninstall.txt" "$zcsetup" --uninstall "$target"
[ $rc -eq 0 ] || fail "kill test: the final uninstall exited with $rc"
snapshot "$work/after-kill-final.txt"
same "$work/before.txt" "$work/after-kill-final.txt" "after the final install and uninstall"

rm -rf "$unix_target" "$blocker"
if [ $failures -ne 0 ]; then
    echo "end to end: $failures failure(s)"
    exit 1
fi
echo "end to end: install, report, doctor and uninstall as expected; failed installs undone"
