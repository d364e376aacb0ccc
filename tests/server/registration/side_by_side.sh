#!/usr/bin/env bash
# Both builds registered side by side with their own regsvr32; removing
# FIRST leaves the other build fully working from script and from links,
# and removing the other one too leaves the registry as it was, with
# nothing of ours in it.
# The other order is the other architecture's run of this test.
# usage: side_by_side.sh SOURCE_DIR BUILD_ROOT PREFIX FIRST
set -euo pipefail
root=$1 root_build=$2 prefix=$3 first=$4
# shellcheck source=../../support/wine_tools.sh
. "$root/tests/support/wine_tools.sh"
second=$(other_arch "$first")

for arch in "$first" "$second"; do
  if [ ! -f "$root_build/$arch/bin/Tessavo1.dll" ]; then
    echo "SKIP: $root_build/$arch is not built (scripts/build.sh builds both)"
    exit 77
  fi
done
work=$(mktemp -d)
dll() { win_path "$root_build/$1/bin/Tessavo1.dll"; }
cleanup() {
  run "$first" regsvr32.exe /s /u "$(dll "$first")" || true
  run "$second" regsvr32.exe /s /u "$(dll "$second")" || true
  rm -rf "$work"
}
trap cleanup EXIT

warm_up_script_hosts
clean_start "$work/before"

for arch in "$second" "$first"; do
  run "$arch" regsvr32.exe /s "$(dll "$arch")" || fail "[$arch] regsvr32"
done
run "$first" regsvr32.exe /s /u "$(dll "$first")" || fail "[$first] regsvr32 /u"

# What the second build alone would have in the registry.
snapshot "$work/both-then-one"
expect_registered "$work/both-then-one" "the $second build after the $first build's removal"
run "$second" regsvr32.exe /s /u "$(dll "$second")" || fail "[$second] regsvr32 /u"
run "$second" regsvr32.exe /s "$(dll "$second")" || fail "[$second] regsvr32"
snapshot "$work/only"
expect_registered "$work/only" "the $second build alone"
expect_same_registry "$work/only" "$work/both-then-one" \
  "removing the $first build took registration from the $second build"
drive_control "$second" "$work/client"
# The scheme is one key for both views: it now runs the remaining build's handler.
grep -qiF "$(win_path "$root_build/$second/bin/TessavoLink.exe" | sed 's/\\/\\\\/g')" "$work/both-then-one" ||
  fail "the link scheme does not run the $second build's handler"
drive_link "$second" "$work/link"

run "$second" regsvr32.exe /s /u "$(dll "$second")" || fail "[$second] regsvr32 /u"
snapshot "$work/after"
[ -z "$(ours_in "$work/after")" ] || { ours_in "$work/after" >&2; fail "something of ours remains"; }
expect_same_registry "$work/before" "$work/after" "the registry is not as it was"
echo "side by side: $first removed first, $second kept working (control and links); both removed, nothing left"
