#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own.
# Layers, lowest first: framework and launcher side by side at the bottom,
# registrar above the framework, control above both, the server on top;
# the link handler (a program of its own) stands on the launcher alone.
# Tests follow the layer they mirror (tests/<layer>/...).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

allowed() {
  case $1 in
    framework) echo "framework" ;;
    launcher)  echo "launcher" ;;
    registrar) echo "registrar framework" ;;
    link_handler) echo "link_handler launcher" ;;
    control)   echo "control registrar framework launcher" ;;
    server)    echo "server control registrar framework launcher" ;;
  esac
}

status=0
for layer in framework launcher registrar link_handler control server; do
  for dir in "$layer" "tests/$layer"; do
    [ -d "$dir" ] || continue
    while IFS=: read -r file line text; do
      target=$(sed -n 's/^#include "\([a-z_]*\)\/.*/\1/p' <<<"$text")
      [ -n "$target" ] || continue
      case " framework launcher registrar link_handler control server " in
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
[ $status -eq 0 ] && echo "layers: every include runs downward"
exit $status
