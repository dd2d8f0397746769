#!/usr/bin/env bash
# The setup engine's benchmark under Wine (win64 prefix; KT_WINEARCH=win32 for
# a 32-bit one). Makes a package tree of about 200 MB in 5,000 files and 500
# folders (sizes from a fixed seed: many small files, a few large ones),
# builds the benchmark program with it embedded (a build tree of its own,
# build/bench-engine/build), and times, in one run, the engine's extraction
# into a package folder against xcopy /E /I /Q of the same tree on disk. Then
# times a silent install and a silent uninstall of the sample package with the
# windows build's KtSetup.exe.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

root=$PWD/build/bench-engine
tree=$root/tree
rounds=${KT_BENCH_ROUNDS:-3}
if [ ! -f "$root/tree.done" ]; then
    rm -rf "$tree"
    mkdir -p "$tree"
    python3 - "$tree" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(20261227)
folders = [""]
for i in range(500):
    parent = rng.choice([f for f in folders if f.count("/") < 8])
    folders.append((parent + "/" if parent else "") + "dir%03d" % i)
for f in folders[1:]:
    os.makedirs(os.path.join(root, f))
total = 0
for i in range(5000):
    if i % 250 == 0:
        size = rng.randint(4 << 20, 8 << 20)          # 20 large files
    else:
        size = min(int(rng.lognormvariate(9.0, 1.2)), 1 << 20)  # around 8 KiB
    folder = rng.choice(folders)
    with open(os.path.join(root, folder, "file%04d.bin" % i), "wb") as out:
        out.write(rng.randbytes(size))
    total += size
print("tree: %d files, %d folders, %.1f MB" % (5000, len(folders) - 1, total / 1e6))
PY
    # The script the engine loads after the extraction.
    cp package/files/SetupScript.xml "$tree/SetupScript.xml"
    touch "$root/tree.done"
fi

cmake --preset windows -B "$root/build" -DKT_PACKAGE_FOLDER="$tree" >/dev/null
cmake --build "$root/build" -j 6 --target extract_bench
export KT_WINE_ROOT=$PWD/build/windows/wine
wtree="Z:$(printf '%s' "$tree" | tr / '\\')"
echo "=== extraction against xcopy ($rounds rounds) ==="
scripts/wine-run.sh "$root/build/installer/app/extract_bench.exe" "$wtree" "$rounds"

echo "=== silent install and uninstall of the sample package ==="
cmake --preset windows >/dev/null
cmake --build --preset windows -j 6 --target KtSetup >/dev/null
seconds() { date +%s.%N; }
t0=$(seconds)
out=$(scripts/wine-run.sh build/windows/installer/app/KtSetup.exe /S || true)
t1=$(seconds)
uninstaller=$(printf '%s\n' "$out" | sed -n 's/^  UninstallString = //p' | tr -d '\r' | head -n 1)
echo "$out" | grep -E '^(action group|result):'
t2=$(seconds)
if [ -n "$uninstaller" ]; then
    scripts/wine-run.sh "$uninstaller" /UNINSTALL /S | grep -E '^(action group|result):' || true
fi
t3=$(seconds)
printf 'silent install %.2f s, silent uninstall %.2f s (each with the Wine start and end)\n' \
    "$(echo "$t1 - $t0" | bc)" "$(echo "$t3 - $t2" | bc)"
