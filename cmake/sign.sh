#!/bin/sh
# sign.sh FILE|DIR...
# Signs in place, with an Authenticode signature (osslsigncode, SHA-256),
# each PE module (program, DLL, resource library) and each Windows Installer
# package named, and every PE module below each folder named (found by its
# headers, not its name; the modules' debug files are left alone: the CRC in
# a module's .gnu_debuglink is over its debug file, which must stay as it
# was split off). The certificate comes from the environment:
#   VZ_SIGN_PKCS12         the PKCS#12 file: the key, its certificate and the
#                          certificates up to the root
#   VZ_SIGN_PASSWORD_FILE  a file holding that file's password (one line)
#                          (handed to osslsigncode as a file, so it appears
#                          on no command line)
#   VZ_SIGN_TIMESTAMP_URL  optional: RFC 3161 time-stamp servers, separated
#                          by spaces, tried in turn; without one the
#                          signature carries no time stamp
# Neither set: nothing is changed and "unsigned" is printed. Only one of the
# first two set, a file that is neither a module nor a package, or a
# signature that fails (a wrong password, a time-stamp server that does not
# answer): exit 1, and the file is left as it was.
# Without a time stamp the signing time is SOURCE_DATE_EPOCH when set, so the
# same file and the same RSA key give the same bytes on every run.
set -e
prog=sign.sh
die() { echo "$prog: $*" >&2; exit 1; }

# is_pe FILE: the file starts with "MZ" and its e_lfanew points at "PE\0\0".
is_pe() {
    [ "$(od -An -c -N2 "$1" | tr -d ' ')" = MZ ] || return 1
    pe=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
    [ -n "$pe" ] && [ "$(od -An -tx1 -j"$pe" -N4 "$1" | tr -d ' ')" = 50450000 ]
}
# is_msi FILE: a compound file (the format of Windows Installer packages).
is_msi() { [ "$(od -An -tx1 -N8 "$1" | tr -d ' ')" = d0cf11e0a1b11ae1 ]; }

if [ $# -eq 0 ]; then
    echo "usage: $prog FILE|DIR..." >&2
    exit 2
fi
list=$(mktemp)
tmp=""
trap 'rm -f "$list" ${tmp:+"$tmp"}' EXIT
trap 'exit 1' HUP INT TERM
for arg in "$@"; do
    if [ -d "$arg" ]; then
        find "$arg" -type f ! -name '*.debug' | LC_ALL=C sort | while IFS= read -r f; do
            if is_pe "$f"; then printf '%s\n' "$f"; fi
        done >>"$list"
    elif [ -f "$arg" ]; then
        is_pe "$arg" || is_msi "$arg" || die "neither a PE module nor an installer package: $arg"
        printf '%s\n' "$arg" >>"$list"
    else
        die "no such file or folder: $arg"
    fi
done
count=$(wc -l <"$list" | tr -d ' ')
files="$count files"; [ "$count" -ne 1 ] || files="1 file"

if [ -z "$VZ_SIGN_PKCS12" ] && [ -z "$VZ_SIGN_PASSWORD_FILE" ]; then
    echo "unsigned: $files (VZ_SIGN_PKCS12 and VZ_SIGN_PASSWORD_FILE not set)"
    exit 0
fi
# Half a configuration is a mistake, not a request for unsigned files.
[ -n "$VZ_SIGN_PKCS12" ] || die "VZ_SIGN_PASSWORD_FILE is set but VZ_SIGN_PKCS12 is not"
[ -n "$VZ_SIGN_PASSWORD_FILE" ] || die "VZ_SIGN_PKCS12 is set but VZ_SIGN_PASSWORD_FILE is not"
[ -r "$VZ_SIGN_PKCS12" ] || die "cannot read the certificate VZ_SIGN_PKCS12: $VZ_SIGN_PKCS12"
[ -r "$VZ_SIGN_PASSWORD_FILE" ] || die "cannot read the password file VZ_SIGN_PASSWORD_FILE: $VZ_SIGN_PASSWORD_FILE"
command -v osslsigncode >/dev/null || die "osslsigncode not found (Debian package osslsigncode)"

set -- -pkcs12 "$VZ_SIGN_PKCS12" -readpass "$VZ_SIGN_PASSWORD_FILE" -h sha256 -n Zelcor
if [ -n "$VZ_SIGN_TIMESTAMP_URL" ]; then
    set -f   # split at the spaces only: a URL's "?" or "*" is no pattern
    for url in $VZ_SIGN_TIMESTAMP_URL; do
        set -- "$@" -ts "$url"
    done
    set +f
    stamp="time stamp from $VZ_SIGN_TIMESTAMP_URL"
else
    if [ -n "$SOURCE_DATE_EPOCH" ]; then
        set -- "$@" -time "$SOURCE_DATE_EPOCH"
    fi
    stamp="no time stamp"
fi
while IFS= read -r f; do
    tmp="$f.signing"
    rm -f "$tmp"
    if ! log=$(osslsigncode sign "$@" -in "$f" -out "$tmp" 2>&1 </dev/null) || [ ! -s "$tmp" ]; then
        printf '%s\n' "$log" >&2
        die "signing failed: $f"
    fi
    chmod "$(stat -c %a "$f")" "$tmp"
    mv -f "$tmp" "$f"
    tmp=""
    echo "signed: $f"
done <"$list"
echo "signed: $files, SHA-256, $stamp"
