#!/usr/bin/env bash
# The main job: installs what is missing, builds both libraries and shows
# the version each one reports when read back under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"

prefix="$root/build/wineprefix"
sh "$root/tests/wine-prefix.sh" setup "$prefix"
for arch in i686 x86_64; do
  bin="$root/build/$arch/bin"
  printf '%s: ' "$arch"
  "$root/cmake/wine-run.sh" "$prefix" "$arch" "$bin/show_version.exe" "$bin/Tessavo1.dll"
done
sh "$root/tests/wine-prefix.sh" cleanup "$prefix"
