#!/usr/bin/env bash
# The main job. Builds both libraries, then for each architecture, in a
# private Wine prefix: registers the control with regsvr32, installs the
# sample client with its install record, and runs the page-style script,
# which selects the record, reads the versions, sets the argument and
# launches the client. Every step prints its result.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/build.sh"

prefix="$root/build/demo-prefix"
record=Game
argument="-server demo.example -windowed"
echo "== Wine prefix for the demo: $prefix"
# win_path, run ARCH PROGRAM (a program of that architecture's system folder:
# a 32-bit control is registered and driven by the 32-bit programs) and the
# install record.
# shellcheck source=wine.sh
. "$root/scripts/wine.sh"
wine_use_prefix "$prefix"
wine_setup
trap wine_cleanup EXIT

for arch in i686 x86_64; do
  bin="$root/build/$arch/bin"

  echo
  echo "== [$arch] regsvr32 Tessavo1.dll"
  run "$arch" regsvr32.exe /s "$(win_path "$bin/Tessavo1.dll")"
  echo "registered $(win_path "$bin/Tessavo1.dll")"

  echo "== [$arch] install the sample client and write its install record"
  install_dir="$prefix/drive_c/Quendalor/$arch"
  mkdir -p "$install_dir"
  cp "$bin/QuendalorClient.exe" "$install_dir/"
  rm -f "$install_dir/sample_client.log"
  win_dir="C:\\Quendalor\\$arch"
  write_install_record "$arch" "$record" "$win_dir\\QuendalorClient.exe" "$win_dir" "2.5 (demo build)"
  run "$arch" reg.exe query "HKLM\\SOFTWARE\\Quendalor\\$record" | tr -d '\r' | sed '/^$/d'

  echo "== [$arch] page script: examples/launch_page.js"
  output=$(run "$arch" cscript.exe //nologo "$(win_path "$root/examples/launch_page.js")" \
    "$record" QuendalorClient.exe "$argument" | tr -d '\r')
  echo "$output"
  # cscript ends with 0 even when a script error stops it: the closing line decides.
  grep -q '^page script: all steps succeeded$' <<<"$output"

  echo "== [$arch] what the sample client says about its start"
  for _ in $(seq 1 100); do
    [ -s "$install_dir/sample_client.log" ] && break
    sleep 0.2
  done
  cat "$install_dir/sample_client.log"
done

echo
echo "== demo finished: the control stays registered in $prefix"
