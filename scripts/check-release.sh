#!/usr/bin/env bash
# Builds the release program twice, each time from a copy of the committed
# sources in a fresh folder of a different name and depth, a while apart, and
# compares the two KtSetup.exe and their debug files byte for byte. Source and
# build paths and the clock are then all that differ, as between two machines
# with the same dependency prefix. The sample package's root certificate is
# made once and given to both builds: a build makes a new key otherwise.
# Then runs the program under Wine in a throwaway win64 prefix: a silent
# install and a silent uninstall of its package must both succeed, which shows
# that what the release link left out was not needed.
# Exits non-zero, naming the files or the run, when either fails.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

work=$(mktemp -d /tmp/kt-repro.XXXXXX)
trap 'rm -rf "$work"' EXIT

openssl genpkey -quiet -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/root.key"
openssl req -x509 -config package/root-ca.cnf -key "$work/root.key" -days 3650 -sha256 \
    -outform DER -out "$work/root.cer"

# Tracked files only: what a fresh clone of the commit holds, with local edits.
copy_sources() {
    mkdir -p "$1"
    git ls-files -z | tar -c --null -T - | tar -x -C "$1"
}

copy_sources "$work/a"
copy_sources "$work/second/tree-b"
for tree in "$work/a" "$work/second/tree-b"; do
    echo "check-release: building in $tree"
    "$tree/scripts/release.sh" "$tree/out" -DKT_ROOT_CERT="$work/root.cer" >"$tree.log" 2>&1 || {
        cat "$tree.log" >&2
        exit 1
    }
    tail -n 1 "$tree.log"
done

rc=0
for f in KtSetup.exe KtSetup.exe.debug; do
    if cmp -s "$work/a/out/dist/$f" "$work/second/tree-b/out/dist/$f"; then
        echo "check-release: $f identical ($(sha256sum <"$work/a/out/dist/$f" | cut -c1-16))"
    else
        echo "check-release: $f differs between the two builds:" >&2
        cmp -l "$work/a/out/dist/$f" "$work/second/tree-b/out/dist/$f" | head -n 10 >&2 || true
        rc=1
    fi
done
[ "$rc" -eq 0 ] || exit $rc

# A run in uninstall mode deletes its own program file: the runs use a copy.
mkdir -p "$work/run"
cp "$work/a/out/dist/KtSetup.exe" "$work/run/KtSetup.exe"
export KT_WINE_ROOT="$work/wine" KT_WINEARCH=win64
for args in "/S" "/UNINSTALL /S"; do
    # shellcheck disable=SC2086
    if scripts/wine-run.sh "$work/run/KtSetup.exe" $args >"$work/run.log" 2>&1; then
        echo "check-release: KtSetup.exe $args succeeded"
    else
        cat "$work/run.log" >&2
        echo "check-release: KtSetup.exe $args failed" >&2
        exit 1
    fi
done
