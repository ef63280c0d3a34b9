#!/bin/sh
# check-dll.sh OBJDUMP DLL DEF
# Every name of the export list is exported under its plain name, and the DLL
# imports Windows system DLLs only.
set -e
objdump=$1; dll=$2; def=$3
dump=$("$objdump" -p "$dll")
status=0
for name in $(sed -n 's/^[[:space:]]\{1,\}\([A-Za-z_][A-Za-z0-9_]*\)[[:space:]]*$/\1/p' "$def"); do
    printf '%s\n' "$dump" | grep -Eq "^[[:space:]]+\[[[:space:]]*[0-9]+\] $name\$" || {
        echo "not exported: $name"; status=1; }
done
allowed='^(kernel32|advapi32|user32|gdi32|ole32|oleaut32|comctl32|comdlg32|shell32|shlwapi|version|mpr|netapi32|secur32|userenv|wtsapi32|msvcrt|ntdll|rpcrt4|winspool\.drv|api-ms-win-.*)(\.dll)?$'
for dep in $(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z'); do
    printf '%s\n' "$dep" | grep -Eq "$allowed" || { echo "imports a non-system DLL: $dep"; status=1; }
done
[ $status = 0 ] && echo "exports and imports of $(basename "$dll") are as listed"
exit $status
