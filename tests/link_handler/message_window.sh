#!/usr/bin/env bash
# The handler's message window under a virtual display (Xvfb), found, read
# and dismissed through the platform by message_window_tests.exe; then the
# same refusal without any display, which must end at once with its code.
# usage: message_window.sh SOURCE_DIR BIN_DIR PREFIX ARCH
set -euo pipefail
root=$1 bin=$2 prefix=$3 arch=$4
command -v Xvfb >/dev/null || { echo "SKIP: Xvfb is missing (scripts/install-deps.sh installs it)"; exit 77; }

# A display number nobody uses.
display=
for n in $(seq 70 130); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=$n; break; fi
done
[ -n "$display" ] || { echo "FAIL: no free display number"; exit 1; }
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done
[ -e "/tmp/.X11-unix/X$display" ] || { echo "FAIL: Xvfb did not start"; exit 1; }

cd "$bin"
echo "== the message window under display :$display"
DISPLAY=":$display" sh "$root/scripts/wine.sh" run "$prefix" "$arch" message_window_tests.exe --gtest_color=no

echo "== no display: the refusal ends at once"
started=$SECONDS
set +e
env -u DISPLAY timeout 60 sh "$root/scripts/wine.sh" run "$prefix" "$arch" TessavoLink.exe 'tessavo://launch/Game?x=1'
code=$?
set -e
[ "$code" = 2 ] || { echo "FAIL: exit code $code without a display, expected 2 (malformed link)"; exit 1; }
echo "ended with code $code after $((SECONDS - started)) s"
