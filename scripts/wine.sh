#!/bin/sh
# The one Wine layer of the scripts: the environment every Wine program of
# ours runs in, the prefix, running a program in it, and the install record
# a client is started from. Sourced (POSIX sh, bash too) by the build, the
# demo and the tests after `wine_use_prefix PREFIX`; run as a command by
# CMake:
#   wine.sh run PREFIX i686|x86_64 PROGRAM [ARGS...]   a program under Wine
#   wine.sh setup PREFIX                               makes the prefix once
#   wine.sh cleanup PREFIX                             lets every program end

# wine_use_prefix PREFIX: every Wine program from here on runs in PREFIX,
# with this environment.
wine_use_prefix() {
  prefix=$1
  WINEPREFIX=$1
  export WINEPREFIX
  export WINEDEBUG="${WINEDEBUG:--all}"
  # Wine turns Windows file names into Unix bytes through the Unix locale:
  # under POSIX or C no non-ASCII name survives. Debian always has C.UTF-8.
  export LC_ALL=C.UTF-8
  # No Mono or Gecko installers, no desktop menu entries.
  export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
}

# Debian's `wine` starts the 32-bit loader; Wine's own programs of the
# 64-bit side come up only through the wine64 loader.
wine_loader() { if [ "$1" = x86_64 ]; then echo /usr/lib/wine/wine64; else echo wine; fi; }

# wine_setup: makes the prefix once; both 32- and 64-bit programs must run in it.
wine_setup() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i
  fi
  [ -d "$WINEPREFIX/drive_c/windows/syswow64" ] || { echo "not a WoW64 prefix: $WINEPREFIX" >&2; return 1; }
}

# wine_cleanup: lets every program end and the registry reach the disk.
wine_cleanup() { timeout 60 wineserver -w || wineserver -k; }

# wine_exec ARCH PROGRAM [ARGS...]: a Windows program of ARCH.
wine_exec() {
  _wine_loader=$(wine_loader "$1")
  shift
  "$_wine_loader" "$@"
}

other_arch() { if [ "$1" = i686 ]; then echo x86_64; else echo i686; fi; }
win_path() { winepath -w "$1" 2>/dev/null; }
# A 32-bit build is registered and driven by the 32-bit programs.
sys_dir() { if [ "$1" = i686 ]; then echo 'C:\windows\syswow64'; else echo 'C:\windows\system32'; fi; }
# run ARCH PROGRAM [ARGS...]: a program of the system folder of ARCH.
run() {
  _run_arch=$1 _run_program=$2
  shift 2
  wine_exec "$_run_arch" "$(sys_dir "$_run_arch")\\$_run_program" "$@"
}

# write_install_record ARCH NAME START WORK_PATH VERSION: the install record
# HKLM\SOFTWARE\Quendalor\NAME in the registry view of ARCH.
write_install_record() {
  _record_key="HKLM\\SOFTWARE\\Quendalor\\$2"
  run "$1" reg.exe add "$_record_key" /v start /d "$3" /f >/dev/null &&
    run "$1" reg.exe add "$_record_key" /v work_path /d "$4" /f >/dev/null &&
    run "$1" reg.exe add "$_record_key" /v version /d "$5" /f >/dev/null
}

# has_install_records ARCH: true when the view of ARCH has the records' key.
has_install_records() { run "$1" reg.exe query 'HKLM\SOFTWARE\Quendalor' >/dev/null 2>&1; }

# remove_install_record ARCH NAME HAD_RECORDS: the record; the records' key
# too unless HAD_RECORDS (1) says it was there before.
remove_install_record() {
  run "$1" reg.exe delete "HKLM\\SOFTWARE\\Quendalor\\$2" /f >/dev/null
  [ "$3" = 1 ] || run "$1" reg.exe delete 'HKLM\SOFTWARE\Quendalor' /f >/dev/null
}

case ${0##*/} in
  wine.sh)
    set -eu
    command=${1:-}
    [ $# -ge 2 ] || { echo "usage: wine.sh run|setup|cleanup PREFIX ..." >&2; exit 2; }
    wine_use_prefix "$2"
    shift 2
    case $command in
      run)
        arch=$1
        shift
        exec "$(wine_loader "$arch")" "$@"
        ;;
      setup) wine_setup ;;
      cleanup) wine_cleanup ;;
      *) echo "usage: wine.sh run|setup|cleanup PREFIX ..." >&2; exit 2 ;;
    esac
    ;;
esac
