#!/usr/bin/env bash
# Installs what is missing, builds both architectures and runs the whole
# test suite for each under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"

status=0
for arch in i686 x86_64; do
  echo "== tests: $arch"
  ctest --test-dir "$root/build/$arch" --output-on-failure || status=1
done
exit $status
