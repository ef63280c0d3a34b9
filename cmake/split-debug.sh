#!/bin/sh
# split-debug.sh OBJCOPY MODULE OUT_FILE
# Writes the shipped form of a PE module to OUT_FILE: the module without its
# debug information and symbol table, and beside it OUT_FILE.debug with that
# information, which the stripped module names in its .gnu_debuglink
# section (gdb and the other DWARF debuggers find it there, next to the
# module). A module without debug information is copied as it is. The PE
# header's time stamp of the input is kept in both files, so that the same
# build gives the same bytes.
set -e
objcopy=$1; in=$2; out=$(dirname "$3"); name=$(basename "$3")
mkdir -p "$out"
rm -f "$out/$name" "$out/$name.debug" "$out/$name.tmp"
# The COFF header follows the "PE\0\0" signature at e_lfanew; its time stamp
# is the third field (offset 8).
pe=$(od -An -tu4 -j60 -N4 "$in" | tr -d ' ')
stamp=$(od -An -tu4 -j$((pe + 8)) -N4 "$in" | tr -d ' ')
if "${objcopy%objcopy}objdump" -h "$in" | grep -q ' \.debug_'; then
    SOURCE_DATE_EPOCH=$stamp "$objcopy" --only-keep-debug "$in" "$out/$name.debug"
    (cd "$out" && SOURCE_DATE_EPOCH=$stamp "$objcopy" --strip-all --add-gnu-debuglink="$name.debug" \
        "$in" "$name.tmp")
else
    SOURCE_DATE_EPOCH=$stamp "$objcopy" --strip-all "$in" "$out/$name.tmp"
fi
mv "$out/$name.tmp" "$out/$name"
