#!/usr/bin/env bash
# The publisher's signing path of packaging/make-packages.sh, with a
# certificate authority and a PKCS#12 file made here: every package signed
# by the publisher's certificate and verified against that authority; the
# password in no file and no log; a time stamp asked for only when a
# service is given, and a service that does not answer fails the run.
# usage: signing.sh SOURCE_DIR BUILD_ROOT
set -euo pipefail
root=$1 root_build=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

# shellcheck source=needs_both_builds.sh
. "$root/tests/release/needs_both_builds.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Everything the packaging writes, its scratch files among them, lands here.
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR" "$work/pki"
password="pw-$RANDOM$RANDOM-never-written"

echo "== a certificate authority and the publisher's certificate, as PKCS#12"
(
  cd "$work/pki"
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 -subj "/CN=Tessavo Test Authority" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
    -keyout ca-key.pem -out ca.pem 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -sha256 -subj "/CN=Tessavo Test Publisher" \
    -keyout publisher-key.pem -out publisher.csr 2>/dev/null
  printf 'extendedKeyUsage=codeSigning\nkeyUsage=digitalSignature\nbasicConstraints=CA:FALSE\n' >publisher.ext
  openssl x509 -req -in publisher.csr -CA ca.pem -CAkey ca-key.pem -CAcreateserial -days 2 -sha256 \
    -extfile publisher.ext -out publisher.pem 2>/dev/null
  openssl pkcs12 -export -inkey publisher-key.pem -in publisher.pem -certfile ca.pem \
    -passout fd:3 -out publisher.p12 3<<<"$password"
  rm -f ca-key.pem publisher-key.pem publisher.csr
)

# osslsigncode as the packaging calls it, its arguments written down: the
# password must reach it through a pipe, never on a command line (which
# every user of the machine can read).
mkdir -p "$work/shim"
real_signer=$(command -v osslsigncode)
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s"\nexec "%s" "$@"\n' "$work/arguments.log" "$real_signer" \
  >"$work/shim/osslsigncode"
chmod +x "$work/shim/osslsigncode"
export PATH="$work/shim:$PATH"

# publisher_run DIST LOG [VARIABLE=VALUE...]: make-packages with the
# publisher's certificate; its exit code.
publisher_run() {
  local dist=$1 log=$2
  shift 2
  env TESSAVO_SIGNING_PKCS12="$work/pki/publisher.p12" TESSAVO_SIGNING_PASSWORD="$password" \
    TESSAVO_SIGNING_CAFILE="$work/pki/ca.pem" "$@" \
    "$root/packaging/make-packages.sh" "$root_build" "$dist" >"$log" 2>&1
}

echo "== packages signed with the publisher's certificate"
publisher_run "$work/dist" "$work/make.log" || { cat "$work/make.log"; fail "make-packages with a PKCS#12"; }
grep -q "signing with the publisher's certificate" "$work/make.log" || fail "the publisher's path was not taken"
! grep -q "THROWAWAY" "$work/make.log" || fail "the packages were test-signed"
[ ! -e "$work/dist/test-signing-certificate.pem" ] || fail "a test certificate lies beside the packages"
files=("$work"/dist/*/Tessavo1.dll "$work"/dist/*/Tessavo1-*.cab "$work"/dist/*/Tessavo1-*.msi)
[ ${#files[@]} -eq 6 ] || fail "expected 6 signed files, found ${#files[@]}"
for file in "${files[@]}"; do
  osslsigncode verify -CAfile "$work/pki/ca.pem" -in "$file" >"$work/verify.log" 2>&1 ||
    { cat "$work/verify.log"; fail "${file#"$work"/} does not verify against the test authority"; }
  grep -q "Tessavo Test Publisher" "$work/verify.log" || fail "${file#"$work"/} is not signed by the publisher"
  grep -q "Timestamp is not available" "$work/verify.log" || fail "${file#"$work"/} carries a time stamp nobody asked for"
done
# The other authority's packages do not pass for ours.
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Someone Else" -keyout /dev/null \
  -out "$work/other-ca.pem" 2>/dev/null
! osslsigncode verify -CAfile "$work/other-ca.pem" -in "${files[0]}" >/dev/null 2>&1 ||
  fail "a signature verifies against an authority that did not issue it"

echo "== the password is in no file, no log and on no command line"
grep -q -- '-readpass' "$work/arguments.log" || fail "osslsigncode was not handed the password to read"
if grep -rlaF -- "$password" "$work/dist" "$work/make.log" "$TMPDIR" "$work/arguments.log"; then
  fail "the password was written down or passed on a command line"
fi

echo "== a wrong password signs nothing"
publisher_run "$work/dist-wrong" "$work/wrong.log" TESSAVO_SIGNING_PASSWORD=not-it &&
  fail "make-packages signed with a wrong password"
[ -z "$(find "$work/dist-wrong" -name SHA256SUMS 2>/dev/null)" ] || fail "a wrong password left a release"

echo "== a time-stamping service is asked when given: one that does not answer fails the run"
publisher_run "$work/dist-ts" "$work/ts.log" TESSAVO_SIGNING_TIMESTAMP_URL=http://127.0.0.1:9/ &&
  { cat "$work/ts.log"; fail "make-packages ignored the time-stamping service"; }
grep -qi "timestamp\|127.0.0.1" "$work/ts.log" || { cat "$work/ts.log"; fail "the failure does not name the service"; }
if grep -rlaF -- "$password" "$work/ts.log" "$work/wrong.log" "$TMPDIR"; then
  fail "the password was written down by a failing run"
fi

echo "signing: the publisher's path signs every package, keeps the password to itself, stamps only when asked"
