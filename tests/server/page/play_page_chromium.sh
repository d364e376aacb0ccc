#!/usr/bin/env bash
# The page for every browser (examples/play.html) in a real headless
# Chromium, which hosts no control: the page renders, offers exactly the
# expected tessavo: link, and its script raises no error.
# usage: play_page_chromium.sh PAGE
set -euo pipefail
page=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
command -v chromium >/dev/null || { echo "SKIP: chromium is missing (scripts/install-deps.sh installs it)"; exit 77; }
expected='tessavo://launch/Game?argument=-server%20eu1'

profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

timeout 180 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$profile" --enable-logging=stderr --v=0 \
  --dump-dom "file://$page" >"$profile/dom.html" 2>"$profile/log.txt" || {
  tail -n 20 "$profile/log.txt" >&2
  fail "chromium did not render the page"
}

# The page logs nothing itself: any message on its console is a fault.
if grep -q ':CONSOLE' "$profile/log.txt"; then
  grep ':CONSOLE' "$profile/log.txt" >&2
  fail "the page's script reported an error"
fi
grep -q '<p id="status">Start the game with the link below.</p>' "$profile/dom.html" ||
  { cat "$profile/dom.html" >&2; fail "the page's script did not finish"; }
anchor=$(grep -o '<a id="play"[^>]*>' "$profile/dom.html") || fail "no link on the page"
[ "$anchor" = "<a id=\"play\" href=\"$expected\">" ] || fail "the page offers $anchor, expected the visible link $expected"
echo "chromium: the page offers $expected and raised no error"
