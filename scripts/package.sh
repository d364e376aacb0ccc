#!/usr/bin/env bash
# Builds both architectures and writes the release packages to dist/: per
# architecture the signed Tessavo1.dll, the browser's download cabinet and
# the Windows Installer package, and SHA256SUMS for all of them.
# Signing: see packaging/make-packages.sh (TESSAVO_SIGNING_PKCS12 and
# TESSAVO_SIGNING_PASSWORD; without them, a throwaway test certificate).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
rm -rf "$root/dist"
"$root/packaging/make-packages.sh" "$root/build" "$root/dist"
