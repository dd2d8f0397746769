#!/usr/bin/env bash
# Builds the shipped KtSetup.exe with the release preset and strips it. The
# debug information goes into a file of its own beside it, which the program
# names (.gnu_debuglink: the file's name and CRC) so that a debugger given
# both finds the symbols of a crash:
#   FOLDER/dist/KtSetup.exe         what ships
#   FOLDER/dist/KtSetup.exe.debug   kept for crash analysis, never shipped
# usage: scripts/release.sh [FOLDER [cmake -D options...]]
#   FOLDER defaults to build/release; the options go to the configure step
#   (-DKT_PACKAGE_FOLDER=..., -DKT_ROOT_CERT=...). KT_JOBS sets the build jobs.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

dir=${1:-build/release}
shift || true
triple=i686-w64-mingw32

cmake --preset release -B "$dir" "$@" >/dev/null
cmake --build "$dir" --target KtSetup -j "${KT_JOBS:-6}"

dist="$dir/dist"
mkdir -p "$dist"
rm -f "$dist/KtSetup.exe" "$dist/KtSetup.exe.debug"
# objcopy writes the time into the PE header of what it makes unless
# SOURCE_DATE_EPOCH names one; 0 is what the linker wrote (--no-insert-timestamp).
export SOURCE_DATE_EPOCH=0
$triple-objcopy --only-keep-debug "$dir/installer/app/KtSetup.exe" "$dist/KtSetup.exe.debug"
# The link records the debug file's name only; objcopy reads it from the
# current folder to compute its CRC.
(cd "$dist" && $triple-objcopy --strip-all --add-gnu-debuglink=KtSetup.exe.debug \
    ../installer/app/KtSetup.exe KtSetup.exe)

# The package that went in: the vendor's when KT_PACKAGE_FOLDER was given.
package="$dir/package/package.bin"
if grep -q '^KT_PACKAGE_FOLDER:PATH=.' "$dir/CMakeCache.txt"; then
    package="$dir/package/vendor/package.bin"
fi
printf 'release: %s, %s bytes (package %s bytes); debug information in %s\n' \
    "$dist/KtSetup.exe" "$(stat -c %s "$dist/KtSetup.exe")" "$(stat -c %s "$package")" \
    "$dist/KtSetup.exe.debug"
