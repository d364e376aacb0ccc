#!/bin/sh
# Compiler and linker launcher for the shipped library's code: runs the
# mingw-w64 driver given first with the win32 thread model instead of the
# posix one (Debian installs every driver as <name>-posix and <name>-win32),
# so that no threading runtime is linked into the library.
# usage: win32-threads.sh DRIVER [ARGS...]
driver=$1
shift
exec "${driver%-posix}-win32" "$@"
