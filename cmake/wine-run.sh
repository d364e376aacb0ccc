#!/bin/sh
# Runs a Windows program under Wine in the given prefix.
# usage: wine-run.sh PREFIX i686|x86_64 PROGRAM [ARGS...]
set -e
WINEPREFIX=$1; arch=$2; shift 2
export WINEPREFIX
# Wine turns Windows file names into Unix bytes through the Unix locale:
# under POSIX or C no non-ASCII name survives. Debian always has C.UTF-8.
export LC_ALL=C.UTF-8
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installers, no desktop menu entries.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
case $arch in
  x86_64) loader=/usr/lib/wine/wine64 ;;
  *)      loader=wine ;;
esac
exec "$loader" "$@"
