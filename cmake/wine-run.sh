#!/bin/sh
# Runs a Windows program under Wine in the test prefix.
#   wine-run.sh PREFIX-DIR PROGRAM [ARGS...]
# VZ_WINEPREFIX in the environment overrides PREFIX-DIR (scripts/test sets it
# so that both architectures share one prefix per run). The prefix is made on
# first use, under a lock, and a persistent wineserver is kept for it until
# `wine-prefix.sh down` stops it.
set -e
default_prefix=$1; shift
prefix=${VZ_WINEPREFIX:-$default_prefix}
here=$(dirname "$0")
"$here/wine-prefix.sh" up "$prefix" >/dev/null
export WINEPREFIX="$prefix"
export WINEDEBUG=${WINEDEBUG:--all}
# No menu builder: shortcuts that programs make stay inside the prefix
# (no desktop entries in the host user's home), whatever else is set.
WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
case ";$WINEDLLOVERRIDES;" in
*";winemenubuilder.exe=d;"*) ;;
*) WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d" ;;
esac
export WINEDLLOVERRIDES
# The program's output goes through a file: a Wine service or desktop process
# that the program starts may live on and keep any descriptor it inherits,
# which would hold a test runner's pipe open for ever.
out=$(mktemp "${TMPDIR:-/tmp}/vz-wine-out.XXXXXX")
trap 'rm -f "$out"' EXIT
status=0
if [ -n "$VZ_WINE_STDERR" ]; then
    # Standard error kept apart (in the file VZ_WINE_STDERR names): the
    # program's output alone on standard output.
    wine "$@" </dev/null >"$out" 2>"$VZ_WINE_STDERR" || status=$?
else
    wine "$@" </dev/null >"$out" 2>&1 || status=$?
fi
cat "$out"
exit $status
