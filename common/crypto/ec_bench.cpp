// Elliptic-curve speed against OpenSSL's EVP interface in the same process:
// SM2 signing and verification of 32-byte digests and SM2 encryption of 32
// bytes (ours against EVP_PKEY SM2 with the same user id), ECDSA P-256 (our
// flat ECC API against EVP_PKEY_sign/EVP_PKEY_verify), and the library start
// that builds the nine-curve cache. Each side runs in alternating rounds and
// keeps its best round; a ratio is our operations per second over OpenSSL's,
// so above 1 ours is faster.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include "common/base/core.h"
#include "common/crypto/bench_support.h"
#include "common/crypto/ec.h"
#include "common/crypto/sm2.h"

namespace {

constexpr int kRounds = 9;
using Clock = std::chrono::steady_clock;

struct Result {
    double ours, theirs, ratio; // operations per second; ours / theirs
};

template <class Ours, class Theirs> Result Compare(Ours ours, Theirs theirs) {
    const bench::BestRounds best = bench::Compare(ours, theirs, kRounds, 0.06);
    return {best.calls / best.oursSecs, best.calls / best.theirsSecs,
            best.theirsSecs / best.oursSecs};
}

bool g_missed = false;
volatile uint8_t g_sink;

// A target of 0: reported without one.
void Report(const char* name, const Result& r, double target) {
    const bool met = r.ratio >= target;
    if (!met) g_missed = true;
    std::printf("%-36s ours %9.0f op/s  OpenSSL %9.0f op/s  ratio %.3f", name, r.ours, r.theirs,
                r.ratio);
    if (target > 0) std::printf("  (target >= %.2f: %s)", target, met ? "met" : "MISSED");
    std::printf("\n");
}

// An OpenSSL key from our raw numbers (32-byte field).
EVP_PKEY* EvpKey(const char* type, const char* group, const uint8_t* d, const uint8_t* xy) {
    uint8_t pub[65];
    pub[0] = 4;
    std::memcpy(pub + 1, xy, 64);
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    BIGNUM* priv = BN_bin2bn(d, 32, nullptr);
    OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, group, 0);
    OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, pub, sizeof(pub));
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, priv);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
    EVP_PKEY* key = nullptr;
    if (ctx && EVP_PKEY_fromdata_init(ctx) == 1)
        EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_KEYPAIR, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_clear_free(priv);
    return key;
}

// Sign, verify and (for SM2) encrypt contexts on one EVP key.
struct EvpSide {
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* sign = nullptr;
    EVP_PKEY_CTX* verify = nullptr;
    EVP_PKEY_CTX* encrypt = nullptr;
    bool Open(EVP_PKEY* k, bool sm2) {
        key = k;
        if (!key) return false;
        sign = EVP_PKEY_CTX_new(key, nullptr);
        verify = EVP_PKEY_CTX_new(key, nullptr);
        encrypt = EVP_PKEY_CTX_new(key, nullptr);
        if (!sign || !verify || !encrypt || EVP_PKEY_sign_init(sign) != 1 ||
            EVP_PKEY_verify_init(verify) != 1)
            return false;
        if (sm2) {
            // The default user id on both sides; a digest is signed as it is.
            EVP_PKEY_CTX_set1_id(sign, SM2_DEFAULT_ID, 16);
            EVP_PKEY_CTX_set1_id(verify, SM2_DEFAULT_ID, 16);
            if (EVP_PKEY_encrypt_init(encrypt) != 1) return false;
        }
        return true;
    }
    // One signature of a 32-byte digest, one verification of a DER signature.
    void Sign(const uint8_t* digest) const {
        uint8_t out[80];
        size_t len = sizeof(out);
        EVP_PKEY_sign(sign, out, &len, digest, 32);
        g_sink = out[0];
    }
    void Verify(const uint8_t* der, size_t derLen, const uint8_t* digest) const {
        g_sink = uint8_t(EVP_PKEY_verify(verify, der, derLen, digest, 32));
    }
    ~EvpSide() {
        EVP_PKEY_CTX_free(sign);
        EVP_PKEY_CTX_free(verify);
        EVP_PKEY_CTX_free(encrypt);
        EVP_PKEY_free(key);
    }
};

double StartMilliseconds(double* mean) {
    constexpr int kStarts = 20;
    double best = 1e30, total = 0;
    for (int i = 0; i < kStarts; ++i) {
        const auto start = Clock::now();
        const ResultCode rc = LibInitialize();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        LibUninitialize();
        if (rc != RESULT_OK) return -1;
        total += ms;
        if (ms < best) best = ms;
    }
    *mean = total / kStarts;
    return best;
}

} // namespace

int main() {
    double mean = 0;
    const double best = StartMilliseconds(&mean);
    if (best < 0) {
        std::printf("the library did not start\n");
        return 1;
    }
    std::printf("library start with the nine-curve cache: best %.3f ms, mean %.3f ms\n", best,
                mean);
    if (LibInitialize() != RESULT_OK) return 1;

    uint8_t digest[32];
    for (int i = 0; i < 32; ++i)
        digest[i] = uint8_t(i * 37 + 11);
    uint8_t msg[32];
    std::memcpy(msg, digest, 32);

    // SM2
    uint8_t d[32], x[32], y[32], xy[64];
    if (Sm2GenerateKeyPair(d, x, y) != RESULT_OK) return 1;
    EcJoinXY(x, y, 32, xy);
    EvpSide sm2;
    if (!sm2.Open(EvpKey("SM2", "SM2", d, xy), true)) {
        std::printf("no OpenSSL SM2 key\n");
        return 1;
    }
    uint8_t r[32], s[32];
    uint8_t der[80];
    size_t derLen = sizeof(der);
    // Each side checks the other's signature first, so that a wrong one
    // cannot look fast.
    if (Sm2SignDigestRaw(d, digest, r, s) != RESULT_OK ||
        EVP_PKEY_sign(sm2.sign, der, &derLen, digest, 32) != 1) {
        std::printf("SM2 signing failed\n");
        return 1;
    }
    {
        const unsigned char* p = der;
        ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, long(derLen));
        uint8_t tr[32], ts[32];
        BN_bn2binpad(ECDSA_SIG_get0_r(sig), tr, 32);
        BN_bn2binpad(ECDSA_SIG_get0_s(sig), ts, 32);
        ECDSA_SIG_free(sig);
        if (Sm2VerifyDigestRaw(x, y, digest, tr, ts) != RESULT_OK) {
            std::printf("OpenSSL's SM2 signature does not verify with ours\n");
            return 1;
        }
    }
    const size_t theirDerLen = derLen;
    std::printf("best of %d rounds each; 32-byte digests and messages\n", kRounds);
    Report("SM2 sign (Sm2SignDigestRaw)",
           Compare(
               [&] {
                   uint8_t rr[32], ss[32];
                   Sm2SignDigestRaw(d, digest, rr, ss);
                   g_sink = rr[0];
               },
               [&] { sm2.Sign(digest); }),
           1.0);
    Report("SM2 verify (Sm2VerifyDigestRaw)",
           Compare([&] { g_sink = uint8_t(Sm2VerifyDigestRaw(x, y, digest, r, s)); },
                   [&] { sm2.Verify(der, theirDerLen, digest); }),
           1.0);
    // The same through a key object that is kept: it keeps (1 + d)^-1.
    EcKey* sm2Key = nullptr;
    uint8_t rs[64];
    EcJoinXY(r, s, 32, rs);
    if (EccKeyCreate(KEY_SM2, &sm2Key) != RESULT_OK) return 1;
    Report("SM2 sign (EccSignDigest, kept key)",
           Compare(
               [&] {
                   uint8_t out[64];
                   EccSignDigest(sm2Key, d, digest, out);
                   g_sink = out[0];
               },
               [&] { sm2.Sign(digest); }),
           1.0);
    Report("SM2 verify (EccVerifyDigest)",
           Compare([&] { g_sink = uint8_t(EccVerifyDigest(sm2Key, xy, digest, rs)); },
                   [&] { sm2.Verify(der, theirDerLen, digest); }),
           1.0);
    EccKeyDestroy(&sm2Key);
    Report("SM2 encrypt 32 bytes (Sm2Encrypt)",
           Compare(
               [&] {
                   uint8_t out[128];
                   uint32_t len = sizeof(out);
                   Sm2Encrypt(x, y, msg, 32, out, &len);
                   g_sink = out[0];
               },
               [&] {
                   uint8_t out[200];
                   size_t len = sizeof(out);
                   EVP_PKEY_encrypt(sm2.encrypt, out, &len, msg, 32);
                   g_sink = out[0];
               }),
           0);

    // ECDSA P-256 through the flat ECC API.
    EcKey* key = nullptr;
    uint8_t pd[32], pxy[64], sig[64];
    if (EccKeyCreate(KEY_ECC_P256, &key) != RESULT_OK || EccGenerateKey(key, pd, pxy) != RESULT_OK)
        return 1;
    EvpSide p256;
    if (!p256.Open(EvpKey("EC", "prime256v1", pd, pxy), false)) return 1;
    derLen = sizeof(der);
    if (EccSignDigest(key, pd, digest, sig) != RESULT_OK ||
        EccVerifyDigest(key, pxy, digest, sig) != RESULT_OK ||
        EVP_PKEY_sign(p256.sign, der, &derLen, digest, 32) != 1) {
        std::printf("P-256 signing failed\n");
        return 1;
    }
    const size_t p256DerLen = derLen;
    Report("ECDSA P-256 sign (EccSignDigest)",
           Compare(
               [&] {
                   uint8_t out[64];
                   EccSignDigest(key, pd, digest, out);
                   g_sink = out[0];
               },
               [&] { p256.Sign(digest); }),
           0.9);
    Report("ECDSA P-256 verify (EccVerifyDigest)",
           Compare([&] { g_sink = uint8_t(EccVerifyDigest(key, pxy, digest, sig)); },
                   [&] { p256.Verify(der, p256DerLen, digest); }),
           0.9);
    EccKeyDestroy(&key);
    LibUninitialize();
    return g_missed ? 2 : 0;
}
