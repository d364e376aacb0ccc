#!/usr/bin/env bash
# Configures and builds both architectures under build/<arch>, sharing one
# Wine prefix at build/wineprefix.
# usage: scripts/build.sh [extra cmake --build arguments]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

jobs=$(nproc)
for arch in i686 x86_64; do
  dir="$root/build/$arch"
  cmake -S "$root" -B "$dir" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DTESSAVO_WINEPREFIX="$root/build/wineprefix" >/dev/null
  cmake --build "$dir" -j "$jobs" "$@"
done
