#!/bin/sh
# check-layout.sh OBJDUMP TREE [SYMBOLS_TREE | --no-symbols]
# Checks a shipped tree (an installed prefix or an unpacked release archive):
# the files a caller needs are there, lib/ holds only the import libraries a
# caller links, every PE module is stripped (no debug sections, no symbol
# table), and a module that names a debug file in its .gnu_debuglink finds
# it at the same place in SYMBOLS_TREE (the tree itself when not given; not
# looked for with --no-symbols, as in a release archive unpacked alone).
# The README is the user's, not the developer's.
set -e
objdump=$1; tree=$2; symbols=${3:-$2}
status=0
fail() { echo "layout: $*"; status=1; }
for f in bin/varuzav.dll bin/zcadmin.exe include/varuzav.h lib/libvaruzav.dll.a lib/varuzav.def \
         lib/cmake/varuzav/varuzavConfig.cmake lib/cmake/varuzav/varuzavConfigVersion.cmake \
         README.md RELEASE-NOTES.md NOTICE examples/nsis/zelcor.nsi examples/nsis/README.md; do
    [ -f "$tree/$f" ] || fail "missing: $f"
done
for f in $(cd "$tree" && find lib -maxdepth 1 -type f | LC_ALL=C sort); do
    case "$f" in
        lib/libvaruzav.dll.a|lib/varuzav.lib|lib/varuzav.def) ;;
        *) fail "not for callers, shipped: $f" ;;
    esac
done
grep -En 'scripts/|tests/|build/' "$tree/README.md" && fail "README.md points into the source tree"
modules=0
for f in $(cd "$tree" && find bin -type f \( -name '*.dll' -o -name '*.exe' -o -name '*.rsc' \) | LC_ALL=C sort); do
    modules=$((modules + 1))
    sections=$("$objdump" -h "$tree/$f")
    if printf '%s\n' "$sections" | grep -q ' \.debug_'; then
        fail "$f carries debug information"
    fi
    if "$objdump" -t "$tree/$f" | grep -q '^\[ *[0-9]*\]'; then
        fail "$f carries a symbol table"
    fi
    if [ "$symbols" != --no-symbols ] && printf '%s\n' "$sections" | grep -q ' \.gnu_debuglink'; then
        [ -f "$symbols/$f.debug" ] || fail "$f names a debug file that is not shipped: $f.debug"
    fi
done
[ "$modules" -gt 0 ] || fail "no modules in $tree/bin"
[ $status -eq 0 ] && echo "layout: $modules modules, stripped, their debug files in place"
exit $status
