#!/bin/sh
# Makes (once) and closes the private Wine prefix the tests run in.
# usage: wine-prefix.sh setup|cleanup PREFIX
set -eu
action=$1
WINEPREFIX=$2
export WINEPREFIX WINEDEBUG=-all
# As in cmake/wine-run.sh: file names need a UTF-8 locale, whatever the caller's.
export LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

case $action in
  setup)
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      mkdir -p "$WINEPREFIX"
      wineboot -i
    fi
    # Both 32- and 64-bit programs must run in it.
    [ -d "$WINEPREFIX/drive_c/windows/syswow64" ] || { echo "not a WoW64 prefix: $WINEPREFIX" >&2; exit 1; }
    ;;
  cleanup)
    # Let every program end and the registry reach the disk.
    timeout 60 wineserver -w || wineserver -k
    ;;
  *)
    echo "usage: $0 setup|cleanup PREFIX" >&2
    exit 2
    ;;
esac
