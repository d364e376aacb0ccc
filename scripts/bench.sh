#!/usr/bin/env bash
# Builds both architectures and runs the benchmarks of each under Wine. Every
# figure is printed beside a peer measured in the same run, as the median of
# the ratios of interleaved rounds: load + create + release + unload beside
# the platform's scripting library (scrrun.dll) doing the same, creation
# and an Invoke property get beside Scripting.Dictionary, Invoke (with and
# without a result variant) beside the direct vtable call, the name
# cache beside the platform's lookup on the same type information, and one
# registration plus unregistration cycle beside raw registry calls for the
# same keys.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
for arch in i686 x86_64; do
  cmake --build "$root/build/$arch" --target bench
done
