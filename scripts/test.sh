#!/usr/bin/env bash
# Builds both flavours and runs every test: the native byte-oriented modules
# under AddressSanitizer and UBSan, and the Windows program's tests under Wine
# in both prefix kinds. Exits non-zero when anything fails.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [ "$(id -u)" -eq 0 ]; then
    scripts/setup.sh || exit 1
elif [ ! -f /opt/kt-deps/current/.complete ]; then
    echo "test.sh: run it once as root so that scripts/setup.sh can install the tools" >&2
    exit 1
fi

rc=0
# fuzz: each libFuzzer target runs for a bounded time over its corpus.
# bench: the benchmark programs are built (so they keep compiling), not run.
for flavour in native fuzz windows bench; do
    echo "=== $flavour ==="
    if ! cmake --preset "$flavour" >/dev/null; then rc=1; continue; fi
    if ! cmake --build --preset "$flavour"; then rc=1; continue; fi
    if [ "$flavour" != bench ]; then
        ctest --preset "$flavour" || rc=1
    fi
done

# The release program: two builds in fresh folders compared byte for byte, then
# a silent install and uninstall of it under Wine.
echo "=== release: scripts/check-release.sh ==="
scripts/check-release.sh || rc=1
exit $rc
