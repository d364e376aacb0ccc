#!/usr/bin/env bash
# Writes the release packages of both built architectures into DIST: per
# architecture the signed Tessavo1.dll and TessavoLink.exe (the handler of
# tessavo: links), a signed download cabinet with both and the INF, a signed
# Windows Installer package; and SHA256SUMS.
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
#   library's own, from its version resource) is for upgrade tests only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_root=$(cd "$1" && pwd)
mkdir -p "$2"
dist=$(cd "$2" && pwd)

# The one version the library carries: FILEVERSION of its version resource.
library_version() {
  sed -n 's/^ *FILEVERSION *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1.\2.\3.\4/p' \
    "$root/resources/version.rc"
}
version=${3:-$(library_version)}
[ -n "$version" ] || { echo "no FILEVERSION in resources/version.rc" >&2; exit 1; }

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

# sign IN OUT: Authenticode signature with SHA-256.
sign() {
  rm -f "$2"  # osslsigncode writes no file that is already there
  if [ -n "${TESSAVO_SIGNING_PKCS12:-}" ]; then
    osslsigncode sign "${sign_args[@]}" -readpass <(printf '%s' "${TESSAVO_SIGNING_PASSWORD:-}") \
      -h sha256 -n "Tessavo launcher control" -in "$1" -out "$2" >/dev/null
  else
    osslsigncode sign "${sign_args[@]}" -h sha256 -n "Tessavo launcher control" -in "$1" -out "$2" >/dev/null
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
  (cd "$stage" && gcab -c -n "$scratch/$arch.cab" Tessavo1.dll TessavoLink.exe Tessavo1.inf)
  sign "$scratch/$arch.cab" "$out/Tessavo1-$version-$arch.cab"

  python3 "$root/packaging/wix_from_scripts.py" "$arch" "$version" Tessavo1.dll \
    "$build_root/$arch/resources/generated" "$stage/Tessavo1.wxs"
  # The link handler is installed beside the library, in the same component.
  sed -i 's|^\( *\)\(<File Id="Tessavo1.dll" .*/>\)$|\1\2\n\1<File Id="TessavoLink.exe" Name="TessavoLink.exe" Source="TessavoLink.exe"/>|' \
    "$stage/Tessavo1.wxs"
  grep -q '<File Id="TessavoLink.exe"' "$stage/Tessavo1.wxs" || { echo "no place for the link handler in the installer" >&2; exit 1; }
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
