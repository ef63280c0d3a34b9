#!/bin/sh
# sign-test.sh BUILD_DIR OBJDUMP
# The signing of what ships, over the staged layout of BUILD_DIR: the tree
# scripts/package signs and zips, installed the way it installs it (the
# build and the archives themselves are left out, to keep this fast). With a
# throwaway root and a code-signing certificate below it (openssl):
# cmake/sign.sh signs every module of the tree, and each one passes
# `osslsigncode verify` with that root as the only trusted one; files that
# are not modules are not touched; the modules' debug links still match
# their debug files; a second signing gives the same bytes; a changed byte,
# an untrusted root, a wrong password and half a configuration are refused;
# without a certificate the tree is left as it is and "unsigned" is said;
# a signed program still runs under Wine; an installer package (built with
# wixl, when installed) is signed and verified too.
# Exit 77 (skipped) when osslsigncode or openssl is not installed.
set -e
build=$(cd "$1" && pwd)
objdump=$2
here=$(cd "$(dirname "$0")" && pwd)
for tool in osslsigncode openssl; do
    command -v $tool >/dev/null || { echo "$tool not found (Debian package $tool): skipped"; exit 77; }
done
work="$build/signing"
rm -rf "$work"
mkdir -p "$work"
status=0
fail() { echo "FAIL: $*"; status=1; }
sign() { sh "$here/sign.sh" "$@"; }
unset VZ_SIGN_PKCS12 VZ_SIGN_PASSWORD_FILE VZ_SIGN_TIMESTAMP_URL
export SOURCE_DATE_EPOCH=1700000000

# The throwaway certificates: a root, a code-signing certificate it issued
# (in a PKCS#12 file with its password in a file of its own), and a second
# root that issued nothing of ours.
cd "$work"
cat >leaf.ext <<'EOF'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
EOF
make_root() {
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout "$1.key" -out "$1.crt" -subj "/CN=$2" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
        2>/dev/null
}
make_root root "Zelcor signing test root"
make_root other "Some other root"
openssl req -new -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/CN=Zelcor signing test" \
    2>/dev/null
openssl x509 -req -in signer.csr -CA root.crt -CAkey root.key -set_serial 2 -days 2 -extfile leaf.ext \
    -out signer.crt 2>/dev/null
printf 'throwaway pass phrase\n' >password
openssl pkcs12 -export -inkey signer.key -in signer.crt -certfile root.crt -passout file:password \
    -out signer.p12
printf 'not the pass phrase\n' >wrong-password

# The layout as scripts/package stages it: components runtime and
# Unspecified in the release tree, the debug files in the symbols tree.
for component in runtime Unspecified; do
    cmake --install "$build" --prefix "$work/unsigned" --component $component >/dev/null
done
cmake --install "$build" --prefix "$work/symbols" --component symbols >/dev/null
modules=$(cd unsigned && find bin -type f \( -name '*.dll' -o -name '*.exe' -o -name '*.rsc' \) | LC_ALL=C sort)
[ -n "$modules" ] || { echo "FAIL: no modules in the staged layout"; exit 1; }
copy() { rm -rf "$1"; cp -a unsigned "$1"; }
same_as_unsigned() { diff -r unsigned "$1" >/dev/null; }

# No certificate: nothing changes, and it says so.
copy plain
out=$(sign plain) || fail "without a certificate the signer failed"
echo "$out"
case "$out" in *unsigned*) ;; *) fail "without a certificate the signer does not say \"unsigned\"" ;; esac
same_as_unsigned plain || fail "without a certificate the signer changed files"

# Refusals, each leaving the tree as it was: a wrong password, half a
# configuration, a file that is neither a module nor a package, a time-stamp
# server that does not answer.
for case in wrong-password pkcs12-alone password-alone not-a-module no-time-stamp; do
    copy refused
    rc=0
    case $case in
        wrong-password) VZ_SIGN_PKCS12=signer.p12 VZ_SIGN_PASSWORD_FILE=wrong-password sign refused \
                            >refused.log 2>&1 || rc=$? ;;
        pkcs12-alone) VZ_SIGN_PKCS12=signer.p12 sign refused >refused.log 2>&1 || rc=$? ;;
        password-alone) VZ_SIGN_PASSWORD_FILE=password sign refused >refused.log 2>&1 || rc=$? ;;
        not-a-module) VZ_SIGN_PKCS12=signer.p12 VZ_SIGN_PASSWORD_FILE=password \
                          sign refused/include/varuzav.h >refused.log 2>&1 || rc=$? ;;
        no-time-stamp) VZ_SIGN_PKCS12=signer.p12 VZ_SIGN_PASSWORD_FILE=password \
                           VZ_SIGN_TIMESTAMP_URL=http://127.0.0.1:1/ sign refused >refused.log 2>&1 || rc=$? ;;
    esac
    [ $rc -ne 0 ] || fail "$case: the signer succeeded"
    same_as_unsigned refused || fail "$case: the signer changed files: $(diff -rq unsigned refused | head -3)"
    grep -q 'throwaway pass phrase' refused.log && fail "$case: the password is in the signer's output"
    echo "$case: refused ($(tail -1 refused.log))"
done

# Signed: every module, with SHA-256, verified against the throwaway root.
# The tree holds the debug files beside their modules too (as a full
# `cmake --install` puts them): they are not modules to sign.
copy signed
cp -a symbols/. signed/
VZ_SIGN_PKCS12=signer.p12 VZ_SIGN_PASSWORD_FILE=password sign signed >signed.log
tail -1 signed.log
count=0
for m in $modules; do
    count=$((count + 1))
    grep -qx "signed: signed/$m" signed.log || fail "not signed: $m"
    if ! osslsigncode verify -CAfile root.crt -in "signed/$m" >verify.log 2>&1; then
        fail "does not verify: $m"; cat verify.log
    fi
    grep -q 'Message digest algorithm  : SHA256' verify.log || fail "$m: not signed with SHA-256"
done
echo "verified: $count modules"
[ "$(grep -c '^signed: signed/' signed.log)" -eq "$count" ] || fail "the signer signed files that are not modules"
# Everything else is as it was installed.
for f in $(cd signed && find . -type f | sed 's|^\./||' | LC_ALL=C sort); do
    printf '%s\n' "$modules" | grep -qxF "$f" && continue
    if [ -f "unsigned/$f" ]; then was="unsigned/$f"; else was="symbols/$f"; fi
    cmp -s "$was" "signed/$f" || fail "changed by the signer: $f"
done
# The modules still parse, stay stripped and find their debug files; each
# debug link's CRC is the CRC-32 of its debug file (gdb refuses a debug file
# whose CRC differs), which signing the module leaves alone.
sh "$here/check-layout.sh" "$objdump" signed || fail "the signed tree fails the layout check"
for m in $modules; do
    crc=$("$objdump" -Wk "signed/$m" 2>/dev/null | sed -n 's/^ *CRC value: 0x\([0-9a-f]*\)/\1/p')
    [ -n "$crc" ] || continue
    actual=$(gzip -1 -c <"signed/$m.debug" | tail -c 8 | od -An -tx4 -N4 | tr -d ' ')
    [ "$(printf '%08x' "0x$crc")" = "$actual" ] || fail "$m: debug link CRC $crc, debug file CRC $actual"
done
# The same tree and certificate give the same bytes, a second later too.
copy again
cp -a symbols/. again/
sleep 1
VZ_SIGN_PKCS12=signer.p12 VZ_SIGN_PASSWORD_FILE=password sign again >/dev/null
diff -r signed again >/dev/null || fail "a second signing gave other bytes: $(diff -rq signed again | head -3)"
# A changed byte and a root that issued nothing of ours are refused.
cp signed/bin/varuzav.dll tampered.dll
printf 'X' | dd of=tampered.dll bs=1 seek=4096 conv=notrunc 2>/dev/null
osslsigncode verify -CAfile root.crt -in tampered.dll >/dev/null 2>&1 && fail "a changed module verifies"
osslsigncode verify -CAfile other.crt -in signed/bin/varuzav.dll >/dev/null 2>&1 &&
    fail "a module verifies against a root that did not issue its certificate"
# Signed modules still load and run.
version=$("$here/wine-run.sh" "$build/wineprefix" "$work/signed/bin/zcadmin.exe" --version 2>&1 | tr -d '\r') ||
    fail "the signed zcadmin did not run: $version"
echo "signed zcadmin --version: $version"

# An installer package.
if command -v wixl >/dev/null; then
    cp signed/bin/varuzav.dll payload.dll
    cat >check.wxs <<'EOF'
<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="6A4C2B1E-2F7D-4C55-9E0B-3D1A5C7E9F01" Name="Zelcor signing test" Language="1033"
           Version="1.0.0" Manufacturer="Orvent" UpgradeCode="6A4C2B1E-2F7D-4C55-9E0B-3D1A5C7E9F02">
    <Package InstallerVersion="200" Compressed="yes"/>
    <Media Id="1" Cabinet="payload.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="INSTALLDIR" Name="ZelcorSigningTest">
        <Component Id="Payload" Guid="6A4C2B1E-2F7D-4C55-9E0B-3D1A5C7E9F03">
          <File Id="Payload" Source="payload.dll"/>
        </Component>
      </Directory>
    </Directory>
    <Feature Id="Main" Level="1"><ComponentRef Id="Payload"/></Feature>
  </Product>
</Wix>
EOF
    wixl -o check.msi check.wxs
    cp check.msi check-again.msi
    VZ_SIGN_PKCS12=signer.p12 VZ_SIGN_PASSWORD_FILE=password sign check.msi check-again.msi | tail -1
    if osslsigncode verify -CAfile root.crt -in check.msi >verify.log 2>&1; then
        echo "verified: the installer package"
    else
        fail "the signed installer package does not verify"; cat verify.log
    fi
    cmp -s check.msi check-again.msi || fail "two signings of one package gave other bytes"
else
    echo "wixl not found (Debian package wixl): the installer package part skipped"
fi

cd "$build"
[ $status -eq 0 ] && rm -rf "$work"
exit $status
