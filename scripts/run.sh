#!/usr/bin/env bash
# Builds the Windows program and runs it under Wine (win64 prefix by default;
# KT_WINEARCH=win32 for a 32-bit one) on a virtual X display: a silent install
# of its package, then a silent uninstall with the uninstall program the
# install registered, each followed by what it left installed.
#   run.sh                 the silent install and uninstall
#   run.sh --interactive   the dialog instead: an install and an uninstall
#                          clicked through, with a screenshot of each state
#   run.sh ARG...          the program once with these arguments
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [ "$(id -u)" -eq 0 ]; then
    scripts/setup.sh
fi
cmake --preset windows >/dev/null
export KT_WINE_ROOT=build/windows/wine
arch=${KT_WINEARCH:-win64}
program=build/windows/installer/app/KtSetup.exe
product='{7C0F3E52-9A41-4B7D-8E26-35D1A0C4F9B8}'
uninstall_key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product"

# The windows of the program (even the silent run's hidden one) go to the
# prefix's virtual display; the prefix's server and that display live for the
# whole run.
export KT_WINEARCH=$arch
scripts/wine-run.sh --start
trap 'scripts/wine-run.sh --stop' EXIT
export KT_WINE_KEEP=1

if [ "${1:-}" = "--interactive" ]; then
    cmake --build --preset windows --target installer_app_tests
    scripts/wine-run.sh build/windows/installer/app/installer_app_tests.exe \
        --gtest_filter=AppGui.InteractiveInstallAndUninstall
    echo "screenshots of each state:"
    ls -1 build/windows/installer/app/gui_*_{welcome,running,finished}.bmp
    exit 0
fi
cmake --build --preset windows --target KtSetup
if [ $# -gt 0 ]; then
    exec scripts/wine-run.sh "$program" "$@"
fi

# The product's uninstall entry (32-bit view) and the files of the folder of
# its uninstall program, as a run left them.
show_installed() {
    local entry
    entry=$(scripts/wine-run.sh reg query "$uninstall_key" /reg:32 2>/dev/null | tr -d '\r' || true)
    if ! printf '%s\n' "$entry" | grep -q UninstallString; then
        echo "uninstall entry: none"
        return
    fi
    echo "uninstall entry: $uninstall_key"
    printf '%s\n' "$entry" | grep -E 'DisplayName|DisplayVersion|UninstallString|InstallCode' |
        sed 's/^ */  /'
    local uninstaller folder
    uninstaller=$(printf '%s\n' "$entry" | sed -n 's/^ *UninstallString *REG_SZ *//p' | tr -d '"')
    folder=$(WINEPREFIX="$KT_WINE_ROOT/$arch" winepath -u "${uninstaller%\\*}" 2>/dev/null || true)
    if [ -n "$folder" ] && [ -d "$folder" ]; then
        echo "install folder: ${uninstaller%\\*}"
        ls -1 "$folder" | sed 's/^/  /'
    fi
}

uninstall_string() {
    scripts/wine-run.sh reg query "$uninstall_key" /v UninstallString /reg:32 2>/dev/null |
        tr -d '\r' | sed -n 's/^ *UninstallString *REG_SZ *//p' | head -n 1
}

echo "=== silent install: KtSetup.exe /S ==="
set +e
scripts/wine-run.sh "$program" /S
install_rc=$?
set -e
echo "(exit code $install_rc)"
show_installed

uninstaller=$(uninstall_string)
if [ -z "$uninstaller" ]; then
    echo "no uninstall program was registered: nothing to uninstall" >&2
    exit 1
fi
# Run directly with /UNINSTALL rather than handing over to a temporary copy,
# so that this script can wait for it; it deletes itself once done.
echo
echo "=== silent uninstall: $uninstaller /UNINSTALL /S ==="
set +e
# The registered value quotes its path; the path is one argument here.
scripts/wine-run.sh "$(printf '%s' "$uninstaller" | tr -d '"')" /UNINSTALL /S
uninstall_rc=$?
set -e
echo "(exit code $uninstall_rc)"
show_installed
[ -z "$(uninstall_string)" ]
