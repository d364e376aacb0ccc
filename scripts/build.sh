#!/usr/bin/env bash
# Configures and builds both architectures under build/<arch>, sharing one
# Wine prefix at build/wineprefix. The whole output goes to build/build.log;
# the screen shows each step and the build's progress.
# usage: scripts/build.sh [extra cmake --build arguments]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$root/build"
: >"$root/build/build.log"
# shellcheck source=progress.sh
. "$root/scripts/progress.sh"
"$root/scripts/install-deps.sh"

jobs=$(nproc)
for arch in i686 x86_64; do
  dir="$root/build/$arch"
  step "[$arch] configure" "$quiet_progress" cmake -S "$root" -B "$dir" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DTESSAVO_WINEPREFIX="$root/build/wineprefix"
  step "[$arch] build" "$build_progress" cmake --build "$dir" -j "$jobs" "$@"
done
echo "== built both architectures (full log: build/build.log)"
