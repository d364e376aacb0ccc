#!/usr/bin/env bash
# The handler's message window under a virtual display (Xvfb), found, read
# and dismissed through the platform by message_window_tests.exe; then the
# same refusal without any display, which must end at once with its code.
# usage: message_window.sh SOURCE_DIR BIN_DIR PREFIX ARCH
set -euo pipefail
root=$1 bin=$2 prefix=$3 arch=$4
command -v Xvfb >/dev/null || { echo "SKIP: Xvfb is missing (scripts/install-deps.sh installs it)"; exit 77; }

# A virtual display on a number Xvfb finds free itself: a number whose
# socket files are absent may still be taken where the socket namespace is
# shared (a container, a chroot).
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -f "$display_file"' EXIT
display=
for _ in $(seq 1 300); do
  display=$(tr -dc 0-9 <"$display_file")
  [ -n "$display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
[ -n "$display" ] || { echo "FAIL: Xvfb did not start"; exit 1; }

# Wine's desktop lives as long as the prefix's server: one a program without
# a display started (the test before this one, a few seconds ago) shows no
# window. Every program of the prefix ends first, so this test's own start
# makes the desktop, on the virtual display.
sh "$root/scripts/wine.sh" cleanup "$prefix"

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
