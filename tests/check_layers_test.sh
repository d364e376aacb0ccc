#!/usr/bin/env bash
# The layer check notices what it guards: on a copy of the tree, a link or an
# include that runs upward or sideways fails the check and is named.
# usage: check_layers_test.sh SOURCE_DIR
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

fresh_copy() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree/tests"
  cp -r "$root"/{base,framework,launcher,registrar,control,server} "$work/tree/"
}

# expect_refused WHAT MESSAGE: the check fails on the copy and names MESSAGE.
expect_refused() {
  local output
  if output=$(bash "$root/scripts/check-layers.sh" "$work/tree" 2>&1); then
    fail "$1 passed the check"
  fi
  grep -qF "$2" <<<"$output" || { echo "$output" >&2; fail "$1: the check did not say \"$2\""; }
  echo "refused: $1"
}

fresh_copy
bash "$root/scripts/check-layers.sh" "$work/tree" >/dev/null || fail "the unchanged tree fails the check"

printf 'target_link_libraries(framework PUBLIC registrar)\n' >>"$work/tree/framework/CMakeLists.txt"
expect_refused "the framework linking the registrar" "framework (framework) links registrar of registrar"

fresh_copy
printf 'target_link_libraries(launcher\n  PUBLIC shell32\n  framework)\n' >>"$work/tree/launcher/CMakeLists.txt"
expect_refused "the launcher linking the framework beside it, over three lines" \
  "launcher (launcher) links framework of framework"

fresh_copy
printf 'target_link_libraries(control PUBLIC tessavo_registration)\n' >>"$work/tree/control/CMakeLists.txt"
expect_refused "the control linking a library of the server" "control (control) links tessavo_registration of server"

fresh_copy
printf '#include "control/tessavo_ctrl.h"\n' >>"$work/tree/registrar/registrar.cpp"
expect_refused "the registrar including the control" "registrar includes control"

fresh_copy
printf '#include "framework/module.h"\n' >>"$work/tree/base/registry_key.cpp"
expect_refused "the basics including the framework above them" "base includes framework"

fresh_copy
printf 'target_link_libraries(base PUBLIC launcher)\n' >>"$work/tree/base/CMakeLists.txt"
expect_refused "the basics linking the launcher above them" "base (base) links launcher of launcher"

echo "layer check: every upward or sideways link and include is refused"
