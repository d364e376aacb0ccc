#!/usr/bin/env bash
# Installs the cross toolchain, Wine (64-bit with the 32-bit half) and the
# test framework sources, the virtual display the message window is tested
# under and the headless browser the page's link is tested in, once; does
# nothing when everything is present.
set -euo pipefail
# shellcheck source=progress.sh
. "$(dirname "$0")/progress.sh"

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

for p in cmake make g++-mingw-w64-i686 g++-mingw-w64-x86-64 mingw-w64-tools \
         wine wine64 wine32:i386 libwine-dev googletest \
         gcab wixl osslsigncode openssl \
         xvfb chromium; do
  have "$p" || need+=("$p")
done
[ ${#need[@]} -eq 0 ] && exit 0

export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
step "apt-get update" "$quiet_progress" apt-get update -q
step "installing ${need[*]} (with their dependencies)" "$apt_progress" \
  apt-get install -y -q --no-install-recommends "${need[@]}" </dev/null
