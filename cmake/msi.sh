#!/bin/sh
# Builds the Windows Installer package of one architecture from a build's
# shipped layout:
#   cmake/msi.sh ARCH BUILD_DIR OUT.msi [VERSION]
#   cmake/msi.sh --product-code ARCH VERSION    prints the product code
# ARCH is x86 or x64; BUILD_DIR a build tree (its ship/bin holds the stripped
# modules, zcmsica.dll among them); VERSION defaults to the project's (a test
# builds a lower one to upgrade from). wixl writes the tables; the rows it
# cannot write (the custom actions whose data must stay out of the log) are
# mended with msibuild afterwards. Exit 2 when wixl or msibuild is missing.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
# One product code per version and architecture, the same on every build.
product_code() {
    printf 'zelcor-%s-%s' "$2" "$1" | md5sum |
        sed 's/^\(........\)\(....\)\(....\)\(....\)\(............\).*/{\1-\2-\3-\4-\5}/' | tr a-f A-F
}
if [ "$1" = --product-code ]; then
    product_code "$2" "$3"
    exit 0
fi
arch=$1 build=$2 out=$3 version=$4
case $arch in
    x86|x64) ;;
    *) echo "usage: cmake/msi.sh x86|x64 BUILD_DIR OUT.msi [VERSION]" >&2; exit 2 ;;
esac
for tool in wixl msibuild; do
    command -v $tool >/dev/null || { echo "$tool is not installed (Debian packages wixl, msitools)" >&2; exit 2; }
done
[ -n "$version" ] || version=$(sed -n 's/^project(varuzav VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
ship=$(cd "$build/ship/bin" && pwd)
[ -f "$ship/zcmsica.dll" ] || { echo "no $ship/zcmsica.dll: build the tree first" >&2; exit 1; }
code=$(product_code "$arch" "$version")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# wixl takes the sources by relative paths.
ln -s "$ship" "$tmp/ship"
ln -s "$root/packaging/msi/samples" "$tmp/samples"
(cd "$tmp" && wixl -a "$arch" -D Arch="$arch" -D Version="$version" -D ProductCode="$code" \
     -D ShipDir=ship -D CaDll=ship/zcmsica.dll -D SamplesDir=samples \
     -o out.msi "$root/packaging/msi/zelcor.wxs")
# The rollback actions: in-script rollback without impersonation
# (0x400 | 0x100 | 0x800 with a DLL from the Binary table, 1); wixl writes
# Execute="rollback" as an immediate action.
for step in Registry Group Account Right Access Services Doctor Identity; do
    msibuild "$tmp/out.msi" -q "UPDATE CustomAction SET Type = 3329 WHERE Action = 'ZcUndo$step'"
done
# The deferred actions that carry the service account's password in their
# data: msidbCustomActionTypeHideTarget (0x2000) too, so the installer never
# logs it (wixl does not write CustomAction/@HideTarget).
for step in Account Services; do
    msibuild "$tmp/out.msi" -q "UPDATE CustomAction SET Type = 11265 WHERE Action = 'Zc$step'"
done
# The public properties a managed install passes to the server side (wixl
# ignores Property/@Secure and writes this row itself for the upgrade).
msibuild "$tmp/out.msi" -q "UPDATE Property SET Value = 'WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;INSTALLDIR;ZCGROUP;ZCFALLBACKGROUP;ZCACCOUNT;ZCPASSWORD;ZCSERVICES;ZCSHORTCUTS;ZCTESTFAILSTEP' WHERE Property = 'SecureCustomProperties'"
# The shortcuts' conditions (wixl writes no Component/Condition): each one
# is made when ZCSHORTCUTS is "all" or names its label.
for pair in "ZcShortcutAdmin:Zelcor Admin" "ZcShortcutSamples:Sample Data" "ZcShortcutDoctor:Configuration Doctor"; do
    msibuild "$tmp/out.msi" -q "UPDATE Component SET Condition = 'ZCSHORTCUTS = \"all\" OR ZCSHORTCUTS >< \"${pair#*:}\"' WHERE Component = '${pair%%:*}'"
done
# The per-user product key of the installing user: made on install (Name
# "+"); the uninstall's own action removes it (an upgrade keeps it).
msibuild "$tmp/out.msi" -q "INSERT INTO Registry (Registry, Root, \`Key\`, Name, Component_) VALUES ('ZcUserKey', 1, 'Software\\Orvent\\Zelcor\\CurrentVersion', '+', 'ZcUserKey')"
# The target folder's access list, as the demo installer gives it: SYSTEM
# and the administrators full control, the users read and execute,
# protected from what the folder above allows (a folder made below C:\
# would otherwise let every user add and change files in it). Windows
# Installer 5 applies it when it creates the folder.
msibuild "$tmp/out.msi" -q "CREATE TABLE \`MsiLockPermissionsEx\` (\`MsiLockPermissionsEx\` CHAR(72) NOT NULL, \`LockObject\` CHAR(72) NOT NULL, \`Table\` CHAR(32) NOT NULL, \`SDDL\` LONGCHAR NOT NULL, \`Condition\` CHAR(255) PRIMARY KEY \`MsiLockPermissionsEx\`)"
msibuild "$tmp/out.msi" -q "INSERT INTO \`MsiLockPermissionsEx\` (\`MsiLockPermissionsEx\`, \`LockObject\`, \`Table\`, \`SDDL\`) VALUES ('ZcTargetAccess', 'INSTALLDIR', 'CreateFolder', 'O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)')"
mv "$tmp/out.msi" "$out"
