#!/usr/bin/env bash
# Builds both flavours and runs every test: the native byte-oriented modules
# under AddressSanitizer and UBSan, and the Windows program's tests under Wine
# in both prefix kinds. Exits non-zero when anything fails.
#
# In order:
#   1. scripts/check-includes.sh: no file includes against the modules' order;
#   2. native:  configure, build, ctest (the portable tests under ASan/UBSan);
#   3. fuzz:    configure, build, ctest (each libFuzzer target for a bounded
#               time over its corpus);
#   4. windows: configure, build, ctest (the tests under Wine, win64 and win32);
#   5. bench:   configure and build the benchmark programs (they keep
#               compiling; they are run by hand, see README.md);
#   6. release: scripts/check-release.sh (the release program built twice in
#               fresh folders and compared byte for byte, then run under Wine).
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [ "$(id -u)" -eq 0 ]; then
    scripts/setup.sh || exit 1
elif [ ! -f /opt/kt-deps/current/.complete ]; then
    echo "test.sh: run it once as root so that scripts/setup.sh can install the tools" >&2
    exit 1
fi

rc=0
failed=()
echo "=== include order (scripts/check-includes.sh) ==="
if ! scripts/check-includes.sh; then
    rc=1
    failed+=("include order")
fi

for flavour in native fuzz windows bench; do
    if [ "$flavour" = bench ]; then
        echo "=== $flavour: configure and build (not run) ==="
    else
        echo "=== $flavour: configure, build, ctest --preset $flavour ==="
    fi
    if ! cmake --preset "$flavour" >/dev/null; then
        rc=1
        failed+=("$flavour configure")
        continue
    fi
    if ! cmake --build --preset "$flavour"; then
        rc=1
        failed+=("$flavour build")
        continue
    fi
    if [ "$flavour" != bench ] && ! ctest --preset "$flavour"; then
        rc=1
        failed+=("$flavour tests")
    fi
done

# The release program: two builds in fresh folders compared byte for byte, then
# a silent install and uninstall of it under Wine.
echo "=== release: scripts/check-release.sh (reproducible, runs) ==="
if ! scripts/check-release.sh; then
    rc=1
    failed+=("release check")
fi

if [ "$rc" -eq 0 ]; then
    echo "=== test.sh: everything passed ==="
else
    echo "=== test.sh: failed: ${failed[*]} ===" >&2
fi
exit $rc
