#!/usr/bin/env bash
# Cross-compiles the Windows (i686, static) builds of the third-party libraries
# from Debian's source packages into PREFIX.  Called by setup.sh.
# usage: build-deps.sh PREFIX SOURCE-PACKAGE...
set -euo pipefail

prefix=$1; shift
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
toolchain="$here/../cmake/toolchain-mingw-i686.cmake"
triple=i686-w64-mingw32
jobs=${KT_JOBS:-$(nproc)}
# The sources are unpacked and built beside the prefix, in a folder whose name
# follows from the prefix alone: build paths that a library records (OpenSSL
# keeps its compiler flags) are then the same on every machine.
work="$prefix.work"
rm -rf "$work"
mkdir -p "$work"
chmod 755 "$work"   # apt-get source hands the download to the _apt user
trap 'rm -rf "$work"' EXIT

# Flags of every library, for the release program's size and reproducibility:
#  - each function and object in a section of its own, so that the linker's
#    --gc-sections drops what the program never reaches;
#  - no source or build paths in the objects (__FILE__, debug information).
# The C libraries also leave out unwinding tables: no exception passes through
# them, and the mingw linker keeps every .eh_frame entry and with it every
# function that has one, whether anything calls it or not.
kt_cxxflags="-ffunction-sections -fdata-sections -ffile-prefix-map=$work=/kt-deps"
kt_cflags="$kt_cxxflags -fno-asynchronous-unwind-tables"

log() { printf '[deps] %s\n' "$*" >&2; }

# apt-get source, falling back to the main suite's version when the newest
# (often a security update) cannot be downloaded.
fetch() {
    local pkg=$1 dir
    mkdir -p "$work/$pkg"
    cd "$work/$pkg"
    if ! apt-get source -qq "$pkg" >/dev/null 2>&1; then
        log "$pkg: newest source not available, trying bookworm's"
        rm -rf ./*
        apt-get source -qq "$pkg/bookworm" >/dev/null
    fi
    dir=$(find . -mindepth 1 -maxdepth 1 -type d | head -n 1)
    echo "$pkg $(basename "$dir")" >>"$prefix/VERSIONS"
    cd "$dir"
    # Dates that a build records (OpenSSL's build information, libjpeg-turbo's
    # build string) come from the package's changelog, not from the clock.
    SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l debian/changelog -STimestamp)
    export SOURCE_DATE_EPOCH
}

rm -rf "$prefix"
mkdir -p "$prefix/lib" "$prefix/include"
: >"$prefix/VERSIONS"

cmake_build() {
    cmake -S . -B kt-build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_C_FLAGS="$kt_cflags" "$@" >/dev/null
    cmake --build kt-build -j "$jobs" >/dev/null
    cmake --install kt-build >/dev/null
}

for pkg in "$@"; do
    log "building $pkg"
    case "$pkg" in
    openssl)
        fetch openssl
        # Debian's pic.patch makes the x86 assembler position-independent the
        # ELF way (GOT relocations), which COFF objects cannot hold; the
        # Windows build takes the upstream assembler and keeps the other patches.
        patch -R -p1 -s <debian/patches/pic.patch
        # X25519, X448, Ed25519 and Ed448 have no configure option of their
        # own in 3.0 and come with EC; nothing here uses them, and their
        # tables and code are about 0.2 MB of the program. Their entries in
        # the default provider's tables (key management, exchange, signature,
        # encoders, decoders) and in the legacy key-method tables are taken
        # out, so that the linker drops their code.
        ecx='X25519|X448|ED25519|ED448|x25519|x448|ed25519|ed448'
        for f in providers/defltprov.c providers/encoders.inc providers/decoders.inc \
                crypto/asn1/standard_methods.h crypto/evp/pmeth_lib.c; do
            if ! grep -qE "$ecx" "$f"; then
                log "openssl: $f names none of the Edwards and Montgomery curves"
                exit 1
            fi
            sed -i -E "/$ecx/d" "$f"
        done
        # Left out: what neither the library nor its tests use, so that it does
        # not ride along in the program through the default provider's tables
        # (protocols, services, engines and loadable modules, ciphers and
        # digests the library has no use for, binary-field curves, DH, DSA).
        # The configuration file is never loaded on its own: the built-in
        # OPENSSLDIR names a folder of the build machine, which on Windows is
        # a path below the system drive's root that any user may create, and
        # the program runs elevated.
        ./Configure mingw no-shared no-tests --cross-compile-prefix=$triple- \
            --prefix="$prefix" --libdir=lib --openssldir="$prefix/ssl" \
            no-autoload-config no-engine no-module no-legacy no-ui-console \
            no-ocsp no-cms no-ts no-ct no-srp no-comp no-sock no-async no-rfc3779 \
            no-idea no-camellia no-seed no-bf no-cast no-aria no-whirlpool no-mdc2 \
            no-md4 no-siphash no-scrypt no-blake2 no-poly1305 no-chacha no-ocb \
            no-siv no-dh no-dsa no-ec2m no-cmac no-err $kt_cflags >/dev/null
        # The arithmetic, the ciphers and digests, the padding and key
        # derivations and their provider glue keep OpenSSL's -O3 (the
        # benchmarked speed); everything else (ASN.1, X.509, PEM, encoders,
        # the provider and property machinery, configuration, BIO, ...) is
        # compiled again with -Os.
        make -j "$jobs" build_libs >/dev/null
        find crypto providers -name '*.obj' \
            -not -path 'crypto/bn/*' -not -path 'crypto/ec/*' -not -path 'crypto/rsa/*' \
            -not -path 'crypto/sha/*' -not -path 'crypto/aes/*' -not -path 'crypto/des/*' \
            -not -path 'crypto/modes/*' -not -path 'crypto/sm2/*' -not -path 'crypto/sm3/*' \
            -not -path 'crypto/sm4/*' -not -path 'crypto/md5/*' -not -path 'crypto/ripemd/*' \
            -not -path 'crypto/hmac/*' -not -path 'crypto/evp/*' -not -path 'crypto/rand/*' \
            -not -path 'crypto/pkcs12/*' -not -path 'crypto/kdf/*' \
            -not -path 'providers/implementations/digests/*' \
            -not -path 'providers/implementations/ciphers/*' \
            -not -path 'providers/implementations/rands/*' \
            -not -path 'providers/implementations/signature/*' \
            -not -path 'providers/implementations/asymciphers/*' \
            -not -path 'providers/implementations/kdfs/*' \
            -not -path 'providers/implementations/macs/*' \
            -not -path 'providers/implementations/exchange/*' \
            -delete
        rm -f libcrypto.a libssl.a providers/*.a
        size_cflags="$(sed -n 's/^CFLAGS=//p' Makefile) -Os"
        make -j "$jobs" CFLAGS="$size_cflags" build_libs >/dev/null
        make CFLAGS="$size_cflags" install_dev >/dev/null
        ;;
    tinyxml)
        fetch tinyxml
        # Debian's sources, but without the STL: its strings and streams pull
        # most of libstdc++'s iostream and locale code into the program, for
        # nothing the program uses. Debian's enforce-use-stl.patch makes the
        # header define TIXML_USE_STL whatever its user says; it is undone,
        # so that the installed header and the library agree.
        patch -R -p1 -s <debian/patches/enforce-use-stl.patch
        if grep -q 'define TIXML_USE_STL' tinyxml.h; then
            log "tinyxml: tinyxml.h still turns on TIXML_USE_STL"
            exit 1
        fi
        for f in tinyxml tinystr tinyxmlerror tinyxmlparser; do
            $triple-g++-posix -Os $kt_cxxflags -c "$f.cpp" -o "$f.o"
        done
        $triple-gcc-ar-posix rcs "$prefix/lib/libtinyxml.a" tinyxml.o tinystr.o tinyxmlerror.o tinyxmlparser.o
        cp tinyxml.h tinystr.h "$prefix/include/"
        ;;
    libpng1.6)
        fetch libpng1.6
        cmake_build -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
            -DZLIB_LIBRARY=/usr/$triple/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$triple/include
        ;;
    libjpeg-turbo)
        fetch libjpeg-turbo
        cmake_build -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
        ;;
    *)
        log "unknown source package $pkg"
        exit 1
        ;;
    esac
    cd "$work"
done
log "installed into $prefix"
