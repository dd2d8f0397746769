#!/usr/bin/env bash
# Builds the Windows program and runs its main job under Wine (win64 prefix by
# default; KT_WINEARCH=win32 for a 32-bit one). Arguments go to the program.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [ "$(id -u)" -eq 0 ]; then
    scripts/setup.sh
fi
cmake --preset windows >/dev/null
cmake --build --preset windows --target KtSetup
KT_WINE_ROOT=build/windows/wine scripts/wine-run.sh build/windows/installer/app/KtSetup.exe "$@"
