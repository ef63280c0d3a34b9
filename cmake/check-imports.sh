#!/bin/sh
# check-imports.sh OBJDUMP FILE...
# A shipped module may import statically only DLLs that Windows always loads
# from the system directory: the KnownDLLs (the list under
# HKLM\System\CurrentControlSet\Control\Session Manager\KnownDLLs on Windows
# 7 to 11, and ntdll and kernelbase, which the loader maps before anything
# else), plus our own varuzav.dll. A program may also import comctl32, which
# its manifest binds to the side-by-side assembly, and the installer's
# custom-action DLL msi.dll, which the installer service that loads it has
# loaded from the system directory already. Any other name could be
# satisfied by a DLL planted beside the module.
set -e
objdump=$1; shift
known='advapi32|clbcatq|combase|comdlg32|coml2|difxapi|gdi32|gdiplus|imagehlp|imm32|kernel32|msctf|msvcrt|normaliz|nsi|ole32|oleaut32|psapi|rpcrt4|sechost|setupapi|shcore|shell32|shlwapi|user32|wldap32|ws2_32|ntdll|kernelbase'
status=0
for f in "$@"; do
    [ -f "$f" ] || continue
    allowed="$known|varuzav"
    case "$f" in *.exe) allowed="$allowed|comctl32" ;; esac
    case "$f" in */zcmsica.dll) allowed="$allowed|msi" ;; esac
    bad=""
    for dep in $("$objdump" -p "$f" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z'); do
        printf '%s\n' "$dep" | grep -Eq "^($allowed)\.dll$" || bad="$bad $dep"
    done
    if [ -n "$bad" ]; then
        echo "$(basename "$f") imports DLLs outside the KnownDLLs:$bad"
        status=1
    else
        echo "$(basename "$f"): imports KnownDLLs only"
    fi
done
exit $status
