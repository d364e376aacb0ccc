#!/usr/bin/env bash
# Builds both architectures and runs the benchmarks of each under Wine:
# objects per second through the class factory, name lookup from the name
# cache against the platform's, Invoke against a vtable call, and one
# registration plus unregistration cycle.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
for arch in i686 x86_64; do
  cmake --build "$root/build/$arch" --target bench
done
