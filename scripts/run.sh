#!/usr/bin/env bash
# Builds the Windows program and, under Wine (win64 prefix by default;
# KT_WINEARCH=win32 for a 32-bit one), runs a silent install of its package and
# then a silent uninstall with the installed uninstall program. With
# arguments, runs the program once with them instead.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [ "$(id -u)" -eq 0 ]; then
    scripts/setup.sh
fi
cmake --preset windows >/dev/null
cmake --build --preset windows --target KtSetup
export KT_WINE_ROOT=build/windows/wine
program=build/windows/installer/app/KtSetup.exe
if [ $# -gt 0 ]; then
    exec scripts/wine-run.sh "$program" "$@"
fi

echo "=== silent install: KtSetup.exe /S ==="
set +e
install_out=$(scripts/wine-run.sh "$program" /S)
install_rc=$?
set -e
echo "$install_out"
echo "(exit code $install_rc)"

# The uninstall program the install registered.
uninstaller=$(printf '%s\n' "$install_out" | sed -n 's/^  UninstallString = //p' | tr -d '\r' | head -n 1)
if [ -z "$uninstaller" ]; then
    echo "no uninstall program was registered: nothing to uninstall" >&2
    exit 1
fi
# Run directly with /UNINSTALL (rather than handing over to a temporary copy,
# whose output would not reach this console) so that its steps show here; it
# deletes itself once the uninstall has succeeded.
echo
echo "=== silent uninstall: \"$uninstaller\" /UNINSTALL /S ==="
set +e
scripts/wine-run.sh "$uninstaller" /UNINSTALL /S
uninstall_rc=$?
set -e
echo "(exit code $uninstall_rc)"
[ "$install_rc" -eq 0 ] && [ "$uninstall_rc" -eq 0 ]
