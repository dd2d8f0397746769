#!/usr/bin/env bash
# Builds the release program twice, each time from a copy of the committed
# sources in a fresh folder of a different name and depth, a while apart, and
# compares the two KtSetup.exe and their debug files byte for byte. Source and
# build paths and the clock are then all that differ, as between two machines
# with the same dependency prefix. The sample package's root certificate is
# made once and given to both builds: a build makes a new key otherwise.
# Exits non-zero, naming the files, when they differ.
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
    echo "check-reproducible: building in $tree"
    "$tree/scripts/release.sh" "$tree/out" -DKT_ROOT_CERT="$work/root.cer" >"$tree.log" 2>&1 || {
        cat "$tree.log" >&2
        exit 1
    }
    tail -n 1 "$tree.log"
done

rc=0
for f in KtSetup.exe KtSetup.exe.debug; do
    if cmp -s "$work/a/out/dist/$f" "$work/second/tree-b/out/dist/$f"; then
        echo "check-reproducible: $f identical ($(sha256sum <"$work/a/out/dist/$f" | cut -c1-16))"
    else
        echo "check-reproducible: $f differs between the two builds:" >&2
        cmp -l "$work/a/out/dist/$f" "$work/second/tree-b/out/dist/$f" | head -n 10 >&2 || true
        rc=1
    fi
done
exit $rc
