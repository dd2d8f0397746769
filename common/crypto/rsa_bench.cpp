// Key blob signing speed against OpenSSL's EVP interface in the same
// process: RSA-2048 PKCS#1 v1.5 with SHA-256 and ECDSA P-256, each signing
// and verifying 32-byte digests (ours through KeyBlobSign and KeyBlobVerify
// over the 32 bytes, OpenSSL through EVP_PKEY_sign and EVP_PKEY_verify over
// their SHA-256 digest, with a context made per operation as an EVP caller
// does). Each side runs in alternating rounds and keeps its best round; a
// ratio is our operations per second over OpenSSL's, so above 1 ours is
// faster.
#include <cstdio>
#include <cstring>
#include <vector>

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "common/base/core.h"
#include "common/crypto/bench_support.h"
#include "common/crypto/digest.h"
#include "common/crypto/ec_test_support.h"
#include "common/crypto/key_blob.h"
#include "common/crypto/rsa_test_support.h"

namespace {

constexpr int kRounds = 9;

struct Result {
    double ours, theirs, ratio; // operations per second; ours / theirs
};

// Rounds of about 60 ms.
template <class Ours, class Theirs> Result Compare(Ours ours, Theirs theirs) {
    const bench::BestRounds b = bench::Compare(ours, theirs, kRounds, 0.06);
    return {b.calls / b.oursSecs, b.calls / b.theirsSecs, b.theirsSecs / b.oursSecs};
}

bool g_missed = false;
volatile uint8_t g_sink;

// A target of 0: reported without one.
void Report(const char* name, const Result& r, double target) {
    const bool met = r.ratio >= target;
    if (!met) g_missed = true;
    std::printf("%-34s ours %9.0f op/s  OpenSSL %9.0f op/s  ratio %.3f", name, r.ours, r.theirs,
                r.ratio);
    if (target > 0) std::printf("  (target >= %.2f: %s)", target, met ? "met" : "MISSED");
    std::printf("\n");
}

// A fresh context for one signature or check, as a caller of the EVP
// interface makes one; RSA with PKCS#1 v1.5 over SHA-256.
EVP_PKEY_CTX* EvpContext(EVP_PKEY* key, bool rsa, bool verify) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    bool ok = ctx && (verify ? EVP_PKEY_verify_init(ctx) : EVP_PKEY_sign_init(ctx)) == 1;
    if (ok && rsa)
        ok = EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
             EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()) == 1;
    if (ok) return ctx;
    EVP_PKEY_CTX_free(ctx);
    return nullptr;
}

bool EvpSignDigest(EVP_PKEY* key, bool rsa, const Bytes& digest, uint8_t* sig, size_t* len) {
    EVP_PKEY_CTX* ctx = EvpContext(key, rsa, false);
    const bool ok = ctx && EVP_PKEY_sign(ctx, sig, len, digest.data(), digest.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

bool EvpVerifyDigest(EVP_PKEY* key, bool rsa, const Bytes& digest, const uint8_t* sig, size_t len) {
    EVP_PKEY_CTX* ctx = EvpContext(key, rsa, true);
    const bool ok = ctx && EVP_PKEY_verify(ctx, sig, len, digest.data(), digest.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

// Signs and verifies with both sides; false (with a message) when the two
// disagree, so that a wrong signature cannot look fast.
bool Measure(const char* signName, const char* verifyName, const char* perCallName,
             const KeyBlob& blob, EVP_PKEY* key, bool rsa, double target) {
    const Bytes data = PatternBytes(32, 1);
    const Bytes digest = EvpDigest(EVP_sha256(), data);
    const KeyBlob pub = blob;
    uint8_t ours[512], theirs[512];
    uint32_t oursLen = sizeof(ours);
    size_t theirsLen = sizeof(theirs);
    if (KeyBlobSign(&blob, HASH_SHA256, data.data(), 32, ours, &oursLen) != RESULT_OK ||
        !EvpSignDigest(key, rsa, digest, theirs, &theirsLen)) {
        std::printf("%s: signing failed\n", signName);
        return false;
    }
    const Bytes theirsRaw = rsa ? Bytes(theirs, theirs + theirsLen)
                                : DerToRaw(Bytes(theirs, theirs + theirsLen), oursLen / 2);
    const Bytes oursDer = rsa ? Bytes(ours, ours + oursLen) : RawToDer(Bytes(ours, ours + oursLen));
    if ((rsa && (theirsLen != oursLen || std::memcmp(ours, theirs, oursLen) != 0)) ||
        KeyBlobVerify(&pub, 0, HASH_SHA256, data.data(), 32, theirsRaw.data(),
                      uint32_t(theirsRaw.size())) != RESULT_OK ||
        !EvpVerifyDigest(key, rsa, digest, oursDer.data(), oursDer.size())) {
        std::printf("%s: the two sides disagree\n", signName);
        return false;
    }
    auto oursSign = [&] {
        uint32_t n = sizeof(ours);
        KeyBlobSign(&blob, HASH_SHA256, data.data(), 32, ours, &n);
        g_sink = ours[0];
    };
    Report(signName,
           Compare(oursSign,
                   [&] {
                       size_t n = sizeof(theirs);
                       EvpSignDigest(key, rsa, digest, theirs, &n);
                       g_sink = theirs[0];
                   }),
           target);
    Report(verifyName,
           Compare(
               [&] {
                   g_sink = uint8_t(KeyBlobVerify(&pub, 0, HASH_SHA256, data.data(), 32,
                                                  theirsRaw.data(), uint32_t(theirsRaw.size())));
               },
               [&] {
                   g_sink =
                       uint8_t(EvpVerifyDigest(key, rsa, digest, oursDer.data(), oursDer.size()));
               }),
           target);
    if (rsa) {
        // For scale: OpenSSL with the key built from the numbers on every call,
        // as our records are, so that its blinding is set up afresh too.
        Report(perCallName,
               Compare(oursSign,
                       [&] {
                           rsa_test::PkeyPtr fresh = rsa_test::ToEvp(blob, true);
                           size_t n = sizeof(theirs);
                           EvpSignDigest(fresh.get(), rsa, digest, theirs, &n);
                           g_sink = theirs[0];
                       }),
               0);
    }
    return true;
}

} // namespace

int main() {
    EnsureCurveCache();
    KeyBlob rsa;
    std::memset(&rsa, 0, sizeof(rsa));
    rsa.keyType = KEY_RSA;
    rsa.size = 256;
    KeyBlob p256;
    std::memset(&p256, 0, sizeof(p256));
    p256.keyType = KEY_ECC_P256;
    if (KeyBlobGenerate(&rsa) != RESULT_OK || KeyBlobGenerate(&p256) != RESULT_OK) {
        std::printf("key generation failed\n");
        return 1;
    }
    rsa_test::PkeyPtr rsaKey = rsa_test::ToEvp(rsa, true);
    Bytes xy(p256.body.ecc.x, p256.body.ecc.x + 32);
    xy.insert(xy.end(), p256.body.ecc.y, p256.body.ecc.y + 32);
    const Bytes d(p256.body.ecc.d, p256.body.ecc.d + 32);
    const CurveCase* curve = nullptr;
    for (const CurveCase& c : kCurveCases)
        if (c.type == KEY_ECC_P256) curve = &c;
    EVP_PKEY* ecKey = curve ? EvpKey(*curve, xy, &d) : nullptr;
    if (!rsaKey || !ecKey) {
        std::printf("OpenSSL keys could not be made\n");
        return 1;
    }
    std::printf("32-byte digests, best of %d rounds each\n", kRounds);
    bool ok = Measure("RSA-2048 sign (KeyBlobSign)", "RSA-2048 verify (KeyBlobVerify)",
                      "RSA-2048 sign, EVP key per call", rsa, rsaKey.get(), true, 0.9);
    ok = Measure("ECDSA P-256 sign (KeyBlobSign)", "ECDSA P-256 verify (KeyBlobVerify)", "", p256,
                 ecKey, false, 0.9) &&
         ok;
    EVP_PKEY_free(ecKey);
    return ok ? 0 : 1;
}
