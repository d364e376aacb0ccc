#!/usr/bin/env bash
# Writes the release packages of both built architectures into DIST: per
# architecture the signed Tessavo1.dll and TessavoLink.exe (the handler of
# tessavo: links), a signed, compressed download cabinet with both and the
# INF, a signed Windows Installer package (with the 32-bit handler, which
# both packages share); and SHA256SUMS.
# Every signature is verified before the script ends.
#
# Signing: TESSAVO_SIGNING_PKCS12 names the publisher's PKCS#12 file and
# TESSAVO_SIGNING_PASSWORD holds its password (handed to osslsigncode through
# a pipe, never written to a file or shown); TESSAVO_SIGNING_TIMESTAMP_URL
# optionally names a time-stamping service; verification trusts the system's
# certificate authorities, or TESSAVO_SIGNING_CAFILE when set. Without a PKCS#12 file a
# throwaway self-signed test certificate is made and used; its public part
# is left in DIST for verification, its key is discarded.
#
# usage: make-packages.sh BUILD_ROOT DIST [VERSION]
#   BUILD_ROOT holds i686/ and x86_64/ build trees; VERSION (default: the
#   built libraries' own, from their version resource) is for upgrade tests
#   only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_root=$(cd "$1" && pwd)
mkdir -p "$2"
dist=$(cd "$2" && pwd)

# The version the built library of ARCH carries: FILEVERSION of the version
# resource its build configured from the project's version.
library_version() {
  sed -n 's/^ *FILEVERSION *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1.\2.\3.\4/p' \
    "$build_root/$1/resources/generated/version.rc" 2>/dev/null
}
built_version=$(library_version i686)
[ -n "$built_version" ] || { echo "no version resource in $build_root/i686" >&2; exit 1; }
[ "$(library_version x86_64)" = "$built_version" ] ||
  { echo "the two builds carry different versions: $built_version and $(library_version x86_64)" >&2; exit 1; }
version=${3:-$built_version}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

sign_args=()
verify_args=()
if [ -n "${TESSAVO_SIGNING_PKCS12:-}" ]; then
  [ -f "$TESSAVO_SIGNING_PKCS12" ] || { echo "TESSAVO_SIGNING_PKCS12: no such file" >&2; exit 1; }
  echo "== signing with the publisher's certificate from TESSAVO_SIGNING_PKCS12"
  sign_args=(-pkcs12 "$TESSAVO_SIGNING_PKCS12")
  verify_args=(-CAfile "${TESSAVO_SIGNING_CAFILE:-/etc/ssl/certs/ca-certificates.crt}")
  rm -f "$dist/test-signing-certificate.pem"
else
  cat <<'BANNER'
==================================================================
== NO PUBLISHER CERTIFICATE (TESSAVO_SIGNING_PKCS12 is not set):
== the packages are signed with a THROWAWAY SELF-SIGNED TEST
== CERTIFICATE. No browser or Windows trusts it. For tests only;
== never publish these files.
==================================================================
BANNER
  openssl req -x509 -newkey rsa:3072 -nodes -sha256 -days 30 \
    -subj "/CN=Tessavo TEST SIGNING ONLY - NOT TRUSTED" \
    -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" \
    -keyout "$scratch/test-key.pem" -out "$dist/test-signing-certificate.pem" 2>/dev/null
  sign_args=(-certs "$dist/test-signing-certificate.pem" -key "$scratch/test-key.pem")
  verify_args=(-CAfile "$dist/test-signing-certificate.pem")
fi
[ -z "${TESSAVO_SIGNING_TIMESTAMP_URL:-}" ] || sign_args+=(-ts "$TESSAVO_SIGNING_TIMESTAMP_URL")

# sign IN OUT: Authenticode signature with SHA-256. What osslsigncode said
# is shown only when it fails (some versions report a failure on standard
# output, others on standard error).
sign() {
  rm -f "$2"  # osslsigncode writes no file that is already there
  local status=0
  if [ -n "${TESSAVO_SIGNING_PKCS12:-}" ]; then
    osslsigncode sign "${sign_args[@]}" -readpass <(printf '%s' "${TESSAVO_SIGNING_PASSWORD:-}") \
      -h sha256 -n "Tessavo launcher control" -in "$1" -out "$2" >"$scratch/sign.log" 2>&1 || status=$?
  else
    osslsigncode sign "${sign_args[@]}" -h sha256 -n "Tessavo launcher control" -in "$1" -out "$2" \
      >"$scratch/sign.log" 2>&1 || status=$?
  fi
  if [ "$status" != 0 ]; then
    cat "$scratch/sign.log" >&2
    echo "!! signing ${1##*/} failed" >&2
    exit 1
  fi
}

verify() {
  if ! osslsigncode verify "${verify_args[@]}" -in "$1" >"$scratch/verify.log" 2>&1; then
    cat "$scratch/verify.log" >&2
    echo "!! signature of $1 does not verify" >&2
    exit 1
  fi
  echo "   verified: ${1#"$dist"/}"
}

clsid=$(sed -n 's/^set(TESSAVO_CLSID_TESSAVOCTRL *\([0-9A-F-]*\))/\1/p' "$root/resources/guids.cmake")
appid=$(sed -n 's/^set(TESSAVO_APPID_TESSAVO1 *\([0-9A-F-]*\))/\1/p' "$root/resources/guids.cmake")
[ -n "$appid" ] || { echo "no application identifier in resources/guids.cmake" >&2; exit 1; }

# uuid5 NAMESPACE NAME: the name-based (SHA-1) identifier; the package's
# upgrade code and component identifiers stay the same from build to build.
uuid5() {
  local hex variant
  hex=$({ printf '%s' "${1//-/}" | sed 's/../\\x&/g' | xargs -0 printf; printf '%s' "$2"; } | sha1sum | cut -c1-32)
  variant=$(printf '%x' $(( (0x${hex:16:1} & 3) | 8 )))
  hex="${hex:0:12}5${hex:13:3}${variant}${hex:17:15}"
  echo "${hex:0:8}-${hex:8:4}-${hex:12:4}-${hex:16:4}-${hex:20:12}" | tr a-f A-F
}

# write_wix ARCH ROWS_DIR: the Windows Installer source of one build. Its
# registry rows are those the build recorded from the library's own
# registration (packaging/installer_rows.cpp): the installer writes, repairs
# and removes exactly those values; the library's self-registration is never
# called. Keys both registry views share go into one component whose
# identifier both packages share, so the installer removes them with the
# last package that uses them. So does the handler of tessavo: links, which
# the scheme's one open command names: both packages install the same
# 32-bit handler (it reads the records in the 32-bit view either way) into
# one folder of the 32-bit Common Files, through one shared component.
write_wix() {
  local arch=$1 rows=$2 win64=no bits=32-bit folder=ProgramFilesFolder
  [ -s "$rows/installer-own-rows.xml" ] && [ -s "$rows/installer-shared-rows.xml" ] ||
    { echo "$rows holds no recorded registry rows: build the library first" >&2; exit 1; }
  [ "$arch" = i686 ] || { win64=yes; bits=64-bit; folder=ProgramFiles64Folder; }
  cat <<WIX
<?xml version="1.0" encoding="utf-8"?>
<!-- Generated by packaging/make-packages.sh from the registry rows the build
     recorded from the library's own registration; do not edit. -->
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="Tessavo launcher control ($bits)" Language="1033" Version="$version"
           Manufacturer="Tessavo" UpgradeCode="$(uuid5 "$appid" "upgrade/$arch")">
    <Package InstallerVersion="500" Compressed="yes" InstallScope="perMachine"
             Description="Tessavo launcher control $version ($bits)" Manufacturer="Tessavo"/>
    <MajorUpgrade DowngradeErrorMessage="A newer version of the Tessavo launcher control is already installed."/>
    <Media Id="1" Cabinet="Tessavo1.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="$folder">
        <Directory Id="INSTALLDIR" Name="Tessavo1">
          <Component Id="Server" Guid="$(uuid5 "$appid" "server/$arch")" Win64="$win64">
            <File Id="Tessavo1.dll" Name="Tessavo1.dll" Source="Tessavo1.dll" KeyPath="yes"/>
$(sed 's/^/            /' "$rows/installer-own-rows.xml")
          </Component>
          <Component Id="SharedClassKeys" Guid="$(uuid5 "$appid" shared-class-keys)" Win64="$win64">
$(sed 's/^/            /' "$rows/installer-shared-rows.xml")
          </Component>
        </Directory>
      </Directory>
      <Directory Id="CommonFilesFolder">
        <Directory Id="LINKDIR" Name="Tessavo">
          <Component Id="LinkHandler" Guid="$(uuid5 "$appid" link-handler)" Win64="no">
            <File Id="TessavoLink.exe" Name="TessavoLink.exe" Source="link/TessavoLink.exe" KeyPath="yes"/>
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Control" Title="Tessavo launcher control" Level="1">
      <ComponentRef Id="Server"/>
      <ComponentRef Id="SharedClassKeys"/>
      <ComponentRef Id="LinkHandler"/>
    </Feature>
  </Product>
</Wix>
WIX
}
for arch in i686 x86_64; do
  bin="$build_root/$arch/bin"
  [ -f "$bin/Tessavo1.dll" ] || { echo "$bin/Tessavo1.dll is not built" >&2; exit 1; }
  out="$dist/$arch"
  stage="$scratch/$arch"
  mkdir -p "$out" "$stage"
  echo "== [$arch] Tessavo1.dll, TessavoLink.exe, Tessavo1-$version-$arch.cab, Tessavo1-$version-$arch.msi"
  [ -f "$bin/TessavoLink.exe" ] || { echo "$bin/TessavoLink.exe is not built" >&2; exit 1; }
  sign "$bin/Tessavo1.dll" "$out/Tessavo1.dll"
  sign "$bin/TessavoLink.exe" "$out/TessavoLink.exe"
  cp "$out/Tessavo1.dll" "$out/TessavoLink.exe" "$stage/"

  if [ "$arch" = i686 ]; then platform=x86 wixl_arch=x86; else platform=amd64 wixl_arch=x64; fi
  sed -e "s/@ARCH@/$arch/g" -e "s/@VERSION@/$version/g" -e "s/@VERSION_COMMAS@/${version//./,}/g" \
      -e "s/@CLSID@/$clsid/g" -e "s/@INF_PLATFORM@/$platform/g" \
      "$root/packaging/Tessavo1.inf.in" | sed 's/$/\r/' >"$stage/Tessavo1.inf"
  # MSZIP compressed: the browser downloads the cabinet.
  (cd "$stage" && gcab -c -z -n "$scratch/$arch.cab" Tessavo1.dll TessavoLink.exe Tessavo1.inf)
  sign "$scratch/$arch.cab" "$out/Tessavo1-$version-$arch.cab"

  mkdir -p "$stage/link"
  cp "$dist/i686/TessavoLink.exe" "$stage/link/"
  write_wix "$arch" "$build_root/$arch/packaging" >"$stage/Tessavo1.wxs"
  (cd "$stage" && wixl -a "$wixl_arch" -o "$scratch/$arch.msi" Tessavo1.wxs)
  sign "$scratch/$arch.msi" "$out/Tessavo1-$version-$arch.msi"
done

echo "== verifying every signature"
for file in "$dist"/*/Tessavo1.dll "$dist"/*/TessavoLink.exe "$dist"/*/Tessavo1-"$version"-*.cab "$dist"/*/Tessavo1-"$version"-*.msi; do
  verify "$file"
done
(cd "$dist" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | sort | xargs sha256sum >SHA256SUMS)
echo "== packages of version $version in $dist"
[ -n "${TESSAVO_SIGNING_PKCS12:-}" ] || echo "== TEST-SIGNED with a throwaway certificate: do not publish these files"
