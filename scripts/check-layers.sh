#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own, or
# when a layer's CMake library links a library of a layer above or beside it.
# Layers, lowest first: the basics (base) beneath everything, which any
# layer may use and which uses no other; framework and launcher side by
# side on it, registrar above the framework, control above both, the server on top;
# the link handler (a program of its own) stands on the launcher alone.
# Tests follow the layer they mirror (tests/<layer>/...) for includes.
# usage: check-layers.sh [SOURCE_DIR]   (default: this tree)
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$root"

layers="base framework launcher registrar link_handler control server"
allowed() {
  case $1 in
    base)      echo "base" ;;
    framework) echo "framework base" ;;
    launcher)  echo "launcher base" ;;
    registrar) echo "registrar framework base" ;;
    link_handler) echo "link_handler launcher base" ;;
    control)   echo "control registrar framework launcher base" ;;
    server)    echo "server control registrar framework launcher base" ;;
  esac
}

status=0
for layer in $layers; do
  for dir in "$layer" "tests/$layer"; do
    [ -d "$dir" ] || continue
    while IFS=: read -r file line text; do
      target=$(sed -n 's/^#include "\([a-z_]*\)\/.*/\1/p' <<<"$text")
      [ -n "$target" ] || continue
      case " $layers " in
        *" $target "*) ;;
        *) continue ;;
      esac
      case " $(allowed "$layer") " in
        *" $target "*) ;;
        *) echo "$file:$line: $layer includes $target, which lies above or beside it: $text"
           status=1 ;;
      esac
    done < <(grep -rn --include='*.h' --include='*.cpp' --include='*.c' '^#include "' "$dir" || true)
  done
done

# The calls of one command in a layer's CMakeLists.txt, each on one line
# (a call may span lines): "LINE NAME ARGUMENTS...".
cmake_calls() {
  awk -v command="$2" '
    BEGIN { pattern = "^[ \t]*" command "[ \t]*\\(" }
    call == "" && $0 ~ pattern { call = $0; start = NR }
    call != "" && NR > start { call = call " " $0 }
    call != "" {
      if (index(call, ")") > 0) {
        sub(/#.*/, "", call); sub(pattern, "", call); sub(/\).*/, "", call)
        print start, call; call = ""
      }
    }' "$1/CMakeLists.txt"
}

# Each library a layer defines, and the layer it belongs to.
declare -A layer_of
for layer in $layers; do
  [ -f "$layer/CMakeLists.txt" ] || continue
  while read -r _ name _; do
    layer_of[$name]=$layer
  done < <(cmake_calls "$layer" add_library)
done

for layer in $layers; do
  [ -f "$layer/CMakeLists.txt" ] || continue
  while read -r line name linked; do
    for lib in $linked; do
      target=${layer_of[$lib]:-}
      [ -n "$target" ] || continue
      case " $(allowed "$layer") " in
        *" $target "*) ;;
        *) echo "$layer/CMakeLists.txt:$line: $name ($layer) links $lib of $target, which lies above or beside it"
           status=1 ;;
      esac
    done
  done < <(cmake_calls "$layer" target_link_libraries)
done

[ $status -eq 0 ] && echo "layers: every include and every link runs downward"
exit $status
