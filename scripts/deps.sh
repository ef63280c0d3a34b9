#!/bin/sh
# Installs what the build and the tests need (Debian packages), when run as
# root; otherwise prints the apt-get line and stops.
set -e
need=""
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for p in cmake ninja-build g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools \
         wine wine64 wine32:i386 xvfb xauth googletest \
         clang lld llvm nsis nlohmann-json3-dev libcli11-dev zip unzip \
         osslsigncode openssl wixl msitools; do
    have_pkg "$p" || need="$need $p"
done
[ -z "$need" ] && exit 0
if [ "$(id -u)" != 0 ]; then
    echo "missing packages:$need" >&2
    echo "run as root: dpkg --add-architecture i386 && apt-get update && apt-get install -y$need" >&2
    exit 1
fi
echo "installing:$need" >&2
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
export DEBIAN_FRONTEND=noninteractive
apt-get update -q >/dev/null
apt-get install -y -q $need >/dev/null
