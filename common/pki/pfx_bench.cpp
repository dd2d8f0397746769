// PFX import speed: our own parser against OpenSSL's PKCS12_parse on the same
// 2048-bit RSA PFX, in the form the openssl tool writes by default (AES-256-CBC
// with PBKDF2-SHA256, SHA-256 MAC, 2048 iterations) and in its legacy form
// (triple DES key, RC2-40 certificates, SHA-1 MAC). Prints each side's time
// per import and the ratio (OpenSSL's time / ours: 1.0 is as fast).
#include <cstdio>
#include <cstring>

#include <openssl/err.h>
#include <openssl/pkcs12.h>

#include "common/base/core.h"
#include "common/crypto/bench_support.h"
#include "common/pki/pfx.h"
#include "common/pki/pfx_test_support.h"

namespace {

using pfxtest::Bytes;

int Run(const char* form, const Bytes& pfx, const char* password) {
    static uint8_t cert[16384];
    KeyBlob key;
    auto ours = [&]() {
        uint32_t n = sizeof cert;
        if (PfxImportBytes(pfx.data(), uint32_t(pfx.size()), password, &key, cert, &n) != 0)
            std::abort();
    };
    auto theirs = [&]() {
        const unsigned char* p = pfx.data();
        PKCS12* p12 = d2i_PKCS12(nullptr, &p, long(pfx.size()));
        EVP_PKEY* pkey = nullptr;
        X509* x = nullptr;
        if (!p12 || !PKCS12_parse(p12, password, &pkey, &x, nullptr)) std::abort();
        EVP_PKEY_free(pkey);
        X509_free(x);
        PKCS12_free(p12);
    };
    const bench::BestRounds r = bench::Compare(ours, theirs, 5, 0.25);
    std::printf("%-8s ours %8.3f ms  openssl %8.3f ms  ratio %.2f\n", form,
                1e3 * r.oursSecs / r.calls, 1e3 * r.theirsSecs / r.calls,
                r.theirsSecs / r.oursSecs);
    return 0;
}

} // namespace

int main() {
    if (LibInitialize() != 0) return 1;
    const bool legacy = pfxtest::LoadLegacy();
    pfxtest::Pkey key(pfxtest::MakeKey("RSA:2048")), ca(pfxtest::MakeKey("RSA:2048"));
    X509* caCert = pfxtest::MakeCert(ca.p, nullptr, "Bench CA", "Bench CA");
    X509* cert = pfxtest::MakeCert(key.p, ca.p, "Bench holder", "Bench CA");
    if (!key.p || !cert) return 1;
    pfxtest::PfxOptions o;
    o.password = "bench password";
    const Bytes modern = pfxtest::MakePfx(key.p, cert, o);
    o.keyNid = NID_pbe_WithSHA1And3_Key_TripleDES_CBC;
    o.certNid = legacy ? NID_pbe_WithSHA1And40BitRC2_CBC : NID_pbe_WithSHA1And3_Key_TripleDES_CBC;
    o.mac = EVP_sha1();
    const Bytes old = pfxtest::MakePfx(key.p, cert, o);
    if (modern.empty() || old.empty()) return 1;
    Run("default", modern, o.password);
    Run(legacy ? "legacy" : "legacy*", old, o.password);
    if (!legacy)
        std::printf("* no legacy provider here: certificates under triple DES, not RC2-40\n");
    X509_free(cert);
    X509_free(caCert);
    pfxtest::UnloadProviders();
    LibUninitialize();
    return 0;
}
