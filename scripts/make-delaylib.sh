#!/usr/bin/env bash
# Makes a delay-import library for a system DLL from mingw-w64's import
# library of it: every function it lists, imported on first call instead of
# when the program starts. The program's delay-load hook then loads the DLL by
# its full path in the system folder.
#   make-delaylib.sh DLLNAME IMPORTLIB OUTLIB
set -euo pipefail
dll=$1 implib=$2 out=$3
def="$out.def"
{
    echo "LIBRARY $dll"
    echo "EXPORTS"
    i686-w64-mingw32-nm "$implib" | sed -n 's/^.* I __imp__\(.*\)$/\1/p' | sort -u
} >"$def"
# Temporary object names of their own per DLL: two libraries made with the
# same names would share members once linked together.
prefix=$(printf %s "${dll%.*}" | tr "A-Z" "a-z")
i686-w64-mingw32-dlltool -k --temp-prefix "kt_$prefix" -d "$def" -y "$out"
