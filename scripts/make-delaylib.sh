#!/usr/bin/env bash
# Makes a delay-import library for a system DLL from mingw-w64's import
# library of it: every function it lists, imported on first call instead of
# when the program starts. The program's delay-load hook then loads the DLL by
# its full path in the system folder.
#   make-delaylib.sh DLLNAME IMPORTLIB OUTLIB
# The library is the same bytes on every run: dlltool names the objects it
# makes after its temporary-file prefix, which is its process id unless given,
# and those names end up in the program's debug information. It works in a
# private folder under a fixed prefix and writes a deterministic archive.
set -euo pipefail
dll=$1 implib=$2 out=$3
def="$out.def"
{
    echo "LIBRARY $dll"
    echo "EXPORTS"
    i686-w64-mingw32-nm "$implib" | sed -n 's/^.* I __imp__\(.*\)$/\1/p' | LC_ALL=C sort -u
} >"$def"
# dlltool also names symbols after the output file's path: it writes a name
# of its own in that folder, and the result is moved into place.
out_abs=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kt-delaylib.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
cp "$def" "$tmp/delay.def"
lib="lib${dll%%.*}.a"
(cd "$tmp" && i686-w64-mingw32-dlltool --deterministic-libraries --temp-prefix "kt_${dll%%.*}" \
    -k -d delay.def -y "$lib")
mv -f "$tmp/$lib" "$out_abs"
