#!/bin/sh
# wine-prefix.sh up|down PREFIX-DIR
#   up:   make the prefix once (wineboot -i, then wait for it to settle) and
#         keep a persistent wineserver for it;
#   down: stop its wineserver and remove the prefix.
set -e
cmd=$1; prefix=$2
[ -n "$prefix" ] || { echo "usage: $0 up|down PREFIX" >&2; exit 2; }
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
case "$cmd" in
up)
    mkdir -p "$(dirname "$prefix")"
    # A directory as the lock: no descriptor for Wine's processes to inherit.
    lock="$prefix.lockdir"
    tries=0
    until mkdir "$lock" 2>/dev/null; do
        tries=$((tries + 1))
        # A lock left by a killed run (older than ten minutes) is broken.
        if [ -n "$(find "$lock" -maxdepth 0 -mmin +10 2>/dev/null)" ]; then rmdir "$lock" 2>/dev/null || true; fi
        [ $tries -lt 3000 ] || { echo "wine-prefix: lock $lock held too long" >&2; exit 1; }
        sleep 0.2
    done
    trap 'rmdir "$lock" 2>/dev/null || true' EXIT
    if [ ! -f "$prefix/.vz-ready" ]; then
        rm -rf "$prefix"
        wineboot -i </dev/null >/dev/null 2>&1 || true
        wineserver -w || true
        # Warm the 32-bit side up too, when it is there: its first start in a
        # fresh prefix takes several seconds.
        wine cmd /c exit </dev/null >/dev/null 2>&1 || true
        if [ -f "$prefix/drive_c/windows/syswow64/cmd.exe" ]; then
            wine 'C:\windows\syswow64\cmd.exe' /c exit </dev/null >/dev/null 2>&1 || true
        fi
        # An unhandled fault must end the program, not start Wine's debugger
        # (which waits for ever and stalls whoever reads the output): no
        # debugger for 64-bit and 32-bit programs.
        key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
        wine reg add "$key" /v Debugger /t REG_SZ /d "" /f </dev/null >/dev/null 2>&1 || true
        wine reg add "$key" /v Debugger /t REG_SZ /d "" /f /reg:32 </dev/null >/dev/null 2>&1 || true
        wineserver -w || true
        touch "$prefix/.vz-ready"
    fi
    # A persistent server for the prefix. When this call started it (exit 0;
    # 2 means one runs already), also start the prefix's own services here,
    # with no descriptor of the caller: a service that inherited a test
    # runner's output pipe would keep the runner waiting for ever.
    if wineserver -p </dev/null >/dev/null 2>&1; then
        wine cmd /c exit </dev/null >/dev/null 2>&1 || true
    fi
    ;;
down)
    if [ -d "$prefix" ]; then
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
        rm -rf "$prefix" "$prefix.lockdir"
    fi
    ;;
*) echo "usage: $0 up|down PREFIX" >&2; exit 2 ;;
esac
