#!/usr/bin/env bash
# Prepares a Debian 12 machine (as root) for building and testing the project:
# the cross and native toolchains, Wine, Xvfb, and the Windows builds of the
# third-party libraries (cross-compiled from Debian's source packages).
# Safe to run again: installed packages are skipped and the dependency prefix
# is cached under a key made of the source versions and the build recipe; only
# the newest prefix is kept.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
deps_root=${KT_DEPS_ROOT:-/opt/kt-deps}
export DEBIAN_FRONTEND=noninteractive

log() { printf '[setup] %s\n' "$*" >&2; }

if [ "$(id -u)" -ne 0 ]; then
    log "run this script as root"
    exit 1
fi

packages=(
    g++-mingw-w64-i686-posix mingw-w64-tools libz-mingw-w64-dev
    wine wine32:i386 wine64 xvfb xauth
    libssl-dev openssl libtinyxml-dev googletest
    cmake ninja-build clang libclang-rt-14-dev g++ make perl dpkg-dev
    ca-certificates libnss3-tools osslsigncode x11-utils python3
)

apt_updated=0
apt_update() {
    if [ "$apt_updated" -eq 0 ]; then
        # Other vendors' lists may be unreachable; Debian's are what counts.
        apt-get update -q || log "apt-get update reported errors (continuing)"
        apt_updated=1
    fi
}

# --- Debian packages -------------------------------------------------------
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    log "adding the i386 architecture"
    dpkg --add-architecture i386
    apt_updated=0
fi

src_list=/etc/apt/sources.list.d/kt-deb-src.sources
if [ ! -f "$src_list" ]; then
    log "adding deb-src entries in $src_list"
    cat >"$src_list" <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    apt_updated=0
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
# The index is asked once whether it knows the source packages yet (a new
# deb-src entry needs an update first).
if [ "${#missing[@]}" -gt 0 ] || [ -z "$(apt-cache showsrc openssl 2>/dev/null)" ]; then
    apt_update
fi
if [ "${#missing[@]}" -gt 0 ]; then
    log "installing: ${missing[*]}"
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# --- Windows builds of the dependencies ------------------------------------
sources=(openssl tinyxml libpng1.6 libjpeg-turbo)

# The .dsc names of the candidate versions, without downloading anything.
dsc_names() {
    local s
    for s in "${sources[@]}"; do
        apt-get source --print-uris -qq "$s" 2>/dev/null | awk '{print $2}' | grep '\.dsc$' || echo "$s-unknown"
    done
}
zlib_ver=$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)
# What the prefix is made of: the sources, zlib and the build recipe.
key=$( { dsc_names; echo "zlib $zlib_ver"; cat "$here/build-deps.sh" "$here/../cmake/toolchain-mingw-i686.cmake"; } | sha256sum | cut -c1-16)
prefix="$deps_root/$key"

if [ -f "$prefix/.complete" ]; then
    log "dependency prefix up to date: $prefix"
else
    log "building the Windows dependencies into $prefix"
    "$here/build-deps.sh" "$prefix" "${sources[@]}"
    touch "$prefix/.complete"
fi
ln -sfn "$prefix" "$deps_root/current"
# Older prefixes (named by their 16-digit keys) are of no further use.
for old in "$deps_root"/*; do
    name=$(basename "$old")
    if [ -d "$old" ] && [ ! -L "$old" ] && [ "$old" != "$prefix" ] \
            && [[ "$name" =~ ^[0-9a-f]{16}$ ]]; then
        log "removing the older dependency prefix $old"
        rm -rf -- "$old"
    fi
done
log "done; CMake finds the dependencies in $deps_root/current"
