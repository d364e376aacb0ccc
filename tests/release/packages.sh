#!/usr/bin/env bash
# The release packages of one architecture under Wine, in the test prefix:
# signatures (and a flipped byte that breaks them), the download cabinet and
# its INF run by the platform's INF installer, the Windows Installer package
# (install, the registry regsvr32 would write, the control driven from
# script, removal), an upgrade by a newer package, and both architectures'
# packages side by side. Every step leaves the registry as it found it.
# usage: packages.sh SOURCE_DIR BUILD_ROOT PREFIX ARCH
set -euo pipefail
root=$1 root_build=$2 prefix=$3 arch=$4
# shellcheck source=../support/wine_tools.sh
. "$root/tests/support/wine_tools.sh"
other=$(other_arch "$arch")

# shellcheck source=needs_both_builds.sh
. "$root/tests/release/needs_both_builds.sh"

work=$(mktemp -d)
if [ "$arch" = i686 ]; then program_dir='Program Files (x86)'; else program_dir='Program Files'; fi
installed="$prefix/drive_c/$program_dir/Tessavo1"
# Where both installer packages put the one link handler they share.
shared_handler="$prefix/drive_c/Program Files (x86)/Common Files/Tessavo/TessavoLink.exe"
msi_of() { win_path "$1/$2/Tessavo1-$3-$2.msi"; }
cleanup() {
  for a in "$arch" "$other"; do
    run "$a" msiexec.exe /x "$(msi_of "$work/dist" "$a" "$version")" /qn >/dev/null 2>&1 || true
    [ ! -f "$work/next/$a/Tessavo1.dll" ] || run "$a" msiexec.exe /x "$(msi_of "$work/next" "$a" "$next")" /qn \
      >/dev/null 2>&1 || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
step() { echo "== [$arch] $*"; }
started=$SECONDS

step "packages of both architectures, test-signed"
"$root/packaging/make-packages.sh" "$root_build" "$work/dist" >"$work/make.log" || { cat "$work/make.log"; fail "make-packages"; }
version=$(sed -n 's/^== packages of version \([0-9.]*\) in .*/\1/p' "$work/make.log")
dist="$work/dist/$arch"
cab="$dist/Tessavo1-$version-$arch.cab"
msi="$dist/Tessavo1-$version-$arch.msi"
(cd "$work/dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the files"

step "every signature verifies; a flipped byte breaks it"
ca=(-CAfile "$work/dist/test-signing-certificate.pem")
osslsigncode verify "${ca[@]}" -in "$dist/TessavoLink.exe" >/dev/null 2>&1 || fail "signature of TessavoLink.exe does not verify"
for file in "$dist/Tessavo1.dll" "$cab" "$msi"; do
  osslsigncode verify "${ca[@]}" -in "$file" >/dev/null 2>&1 || fail "signature of ${file##*/} does not verify"
  # The byte flipped lies in signed content: the library's own name.
  offset=$(grep -obaF 'Tessavo1.dll' "$file" | head -n 1 | cut -d: -f1)
  [ -n "$offset" ] || fail "no library name in ${file##*/}"
  cp "$file" "$work/flipped"
  printf 't' | dd of="$work/flipped" bs=1 seek="$offset" conv=notrunc status=none
  if osslsigncode verify "${ca[@]}" -in "$work/flipped" >/dev/null 2>&1; then
    fail "${file##*/} with a flipped byte still verifies"
  fi
done

step "the cabinet holds exactly the DLL, the link handler and the INF"
[ "$(gcab -t "$cab" | sort | tr '\n' ' ')" = "Tessavo1.dll Tessavo1.inf TessavoLink.exe " ] || { gcab -t "$cab"; fail "cabinet contents"; }
mkdir -p "$work/cab"
(cd "$work/cab" && gcab -x "$cab" >/dev/null)
cmp -s "$work/cab/Tessavo1.dll" "$dist/Tessavo1.dll" || fail "the cabinet's DLL is not the signed one"
cmp -s "$work/cab/TessavoLink.exe" "$dist/TessavoLink.exe" || fail "the cabinet's link handler is not the signed one"
cab_size=$(stat -c %s "$cab") dll_size=$(stat -c %s "$dist/Tessavo1.dll")
[ "$cab_size" -lt "$dll_size" ] || fail "the cabinet ($cab_size bytes) is not compressed: the library is $dll_size bytes"
echo "   library $dll_size bytes, cabinet $cab_size bytes"
grep -q "^FileVersion=${version//./,}"$'\r'"$" "$work/cab/Tessavo1.inf" || fail "the INF names another version"
grep -qi "^clsid={$clsid}"$'\r'"$" "$work/cab/Tessavo1.inf" || fail "the INF names another class"

warm_up_script_hosts
clean_start "$work/before"
rm -rf "$installed"  # files an earlier, killed run left in the test prefix

step "the INF installs the control with the platform's INF installer"
inf=$(win_path "$work/cab/Tessavo1.inf")
run "$arch" rundll32.exe setupapi.dll,InstallHinfSection DefaultInstall 128 "$inf" || fail "INF install"
[ -f "$installed/Tessavo1.dll" ] || fail "the INF did not install into $program_dir"
cmp -s "$installed/TessavoLink.exe" "$dist/TessavoLink.exe" || fail "the INF did not install the signed link handler"
drive_control "$arch" "$work/client"
drive_link "$arch" "$work/link"
run "$arch" rundll32.exe setupapi.dll,InstallHinfSection DefaultUninstall 128 "$inf" || fail "INF uninstall"
run "$arch" rundll32.exe setupapi.dll,InstallHinfSection RemoveFiles 128 "$inf" || fail "INF file removal"
[ ! -e "$installed/Tessavo1.dll" ] || fail "the INF left the DLL"
[ ! -e "$installed/TessavoLink.exe" ] || fail "the INF left the link handler"
rmdir "$installed"  # setupapi deletes files, never folders
snapshot "$work/after-inf"
expect_same_registry "$work/before" "$work/after-inf" "the INF's removal left the registry changed"

# Our keys in this build's view, as text: the other view's interface keys
# (the platform's registration writes both) and the library flags (the
# platform marks its own disk image there) are left out.
own_view_keys() {
  local foreign
  if [ "$arch" = i686 ]; then foreign='Classes\\Interface\\'; else foreign='Wow6432Node\\Interface\\'; fi
  awk -v foreign="$foreign" -v ids="$clsid|$libid|$iid|$diid|Tessavo1\\\\.TessavoCtrl|Classes\\\\\\\\tessavo[]\\\\\\\\]" '
    /^\[/ { keep = ($0 ~ ids) && index($0, foreign) == 0 && $0 !~ /\\FLAGS\]$/ }
    keep' "$1"
}

step "msiexec /i installs into the $program_dir folder and registers through its tables"
run "$arch" msiexec.exe /i "$(win_path "$msi")" /qn || fail "msiexec /i"
[ -f "$installed/Tessavo1.dll" ] || fail "no Tessavo1.dll in $program_dir"
cmp -s "$installed/Tessavo1.dll" "$dist/Tessavo1.dll" || fail "the installed DLL is not the signed one"
cmp -s "$shared_handler" "$work/dist/i686/TessavoLink.exe" || fail "the installed link handler is not the signed 32-bit one"
snapshot "$work/msi"
expect_registered "$work/msi" "the installed package"
drive_control "$arch" "$work/client"
grep -qi '^\[HKEY_LOCAL_MACHINE\\Software\\Classes\\tessavo\\shell\\open\\command\]$' "$work/msi" ||
  fail "the installer registered no tessavo: scheme"
drive_link "$arch" "$work/link"
run "$arch" msiexec.exe /x "$(win_path "$msi")" /qn || fail "msiexec /x"
[ ! -e "$installed" ] || { ls -la "$installed"; fail "msiexec /x left files"; }
[ ! -e "${shared_handler%/*}" ] || { ls -la "${shared_handler%/*}"; fail "msiexec /x left the link handler"; }
snapshot "$work/after-msi"
! grep -qi 'Classes\\tessavo[]\\]' "$work/after-msi" || fail "msiexec /x left the tessavo: scheme"
expect_same_registry "$work/before" "$work/after-msi" "msiexec /x left the registry changed"

step "the installer wrote what regsvr32 writes for the same file"
mkdir -p "$installed"
cp "$dist/Tessavo1.dll" "$installed/"
run "$arch" regsvr32.exe /s "$(win_path "$installed/Tessavo1.dll")" || fail "regsvr32"
snapshot "$work/regsvr32"
run "$arch" regsvr32.exe /s /u "$(win_path "$installed/Tessavo1.dll")" || fail "regsvr32 /u"
rm -rf "$installed"
# The packages' scheme names their shared handler, regsvr32's the one
# beside the library: the handler's path is compared apart.
grep -qiF 'Common Files\\Tessavo\\TessavoLink.exe\" \"%1\"' "$work/msi" ||
  fail "the installer's link scheme does not name the shared handler"
handler_named() { sed -E 's/[^"]*TessavoLink\.exe/<handler>/gI'; }
own_view_keys "$work/msi" | handler_named >"$work/msi.keys"
own_view_keys "$work/regsvr32" | handler_named >"$work/regsvr32.keys"
[ -s "$work/regsvr32.keys" ] || fail "regsvr32 wrote nothing"
expect_same_registry "$work/regsvr32.keys" "$work/msi.keys" "the installer's registry differs from regsvr32's"

step "a newer package replaces an older one"
next=$(echo "$version" | awk -F. '{ printf "%d.%d.%d.%d", $1, $2, $3 + 1, $4 }')
"$root/packaging/make-packages.sh" "$root_build" "$work/next" "$next" >/dev/null || fail "make-packages $next"
run "$arch" msiexec.exe /i "$(win_path "$msi")" /qn || fail "msiexec /i $version"
run "$arch" msiexec.exe /i "$(msi_of "$work/next" "$arch" "$next")" /qn || fail "msiexec /i $next"
# The installed products of this architecture named like ours, with versions.
installed_versions() {
  run "$arch" reg.exe query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s | tr -d '\r' |
    awk '/^HKEY_/ { if (ours) print version; ours = 0; version = "" }
         /DisplayName +REG_SZ +Tessavo launcher control/ { ours = 1 }
         /DisplayVersion +REG_SZ/ { version = $NF }
         END { if (ours) print version }'
}
[ "$(installed_versions | tr '\n' ' ')" = "$next " ] ||
  fail "after the upgrade the installed versions are: $(installed_versions | tr '\n' ' ')"
drive_control "$arch" "$work/client"
run "$arch" msiexec.exe /x "$(msi_of "$work/next" "$arch" "$next")" /qn || fail "msiexec /x $next"
snapshot "$work/after-upgrade"
expect_same_registry "$work/before" "$work/after-upgrade" "removing the upgraded package left the registry changed"

step "both packages side by side: this one removed first, the $other one keeps working"
run "$arch" msiexec.exe /i "$(win_path "$msi")" /qn || fail "msiexec /i $arch"
run "$other" msiexec.exe /i "$(msi_of "$work/dist" "$other" "$version")" /qn || fail "msiexec /i $other"
run "$arch" msiexec.exe /x "$(win_path "$msi")" /qn || fail "msiexec /x $arch"
drive_control "$other" "$work/client"
# The link scheme and its handler are shared: links still start the
# client with the package that stays.
drive_link "$other" "$work/link"
run "$other" msiexec.exe /x "$(msi_of "$work/dist" "$other" "$version")" /qn || fail "msiexec /x $other"
snapshot "$work/after-both"
[ -z "$(ours_in "$work/after-both")" ] || { ours_in "$work/after-both" >&2; fail "something of ours remains"; }
expect_same_registry "$work/before" "$work/after-both" "the registry is not as it was"

echo "packages [$arch]: all checks passed in $((SECONDS - started)) s"
