// Helpers of the EC and SM2 tests: the library start (which builds the curve
// cache), curve names for OpenSSL, and OpenSSL keys and DER signatures built
// from our raw numbers, for cross-checks against OpenSSL's own EVP code.
#pragma once

#include <cstdint>
#include <string>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include "common/base/core.h"
#include "common/crypto/digest_test_support.h"
#include "common/crypto/ec.h"

// Starts the library once for the test program; the cache lives until exit.
inline void EnsureCurveCache() {
    static const ResultCode rc = LibInitialize();
    (void)rc;
}

struct CurveCase {
    uint32_t type;
    const char* name; // OpenSSL's group name
    uint32_t bytes;   // key bytes
    uint32_t bits;
    uint32_t field; // field bytes
};

inline const CurveCase kCurveCases[] = {
    {KEY_SM2, "SM2", 32, 256, 32},
    {KEY_ECC_P192, "prime192v1", 24, 192, 24},
    {KEY_ECC_P224, "secp224r1", 28, 224, 28},
    {KEY_ECC_P256, "prime256v1", 32, 256, 32},
    {KEY_ECC_P384, "secp384r1", 48, 384, 48},
    {KEY_ECC_P521, "secp521r1", 66, 521, 66},
    {KEY_ECC_SECP192K1, "secp192k1", 24, 192, 24},
    {KEY_ECC_SECP224K1, "secp224k1", 29, 225, 28},
    {KEY_ECC_SECP256K1, "secp256k1", 32, 256, 32},
};

// 04 || X || Y at the field's width from our X||Y of key bytes per half.
inline Bytes FieldOctets(const CurveCase& c, const Bytes& xy) {
    Bytes out{4};
    for (int half = 0; half < 2; ++half) {
        const uint8_t* p = xy.data() + half * c.bytes;
        out.insert(out.end(), p + (c.bytes - c.field), p + c.bytes);
    }
    return out;
}

// An OpenSSL key of the curve from our raw point and, when given, scalar.
inline EVP_PKEY* EvpKey(const CurveCase& c, const Bytes& xy, const Bytes* d) {
    const Bytes pub = FieldOctets(c, xy);
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    BIGNUM* priv = d ? BN_bin2bn(d->data(), int(d->size()), nullptr) : nullptr;
    OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, c.name, 0);
    OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, pub.data(), pub.size());
    if (priv) OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, priv);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx =
        EVP_PKEY_CTX_new_from_name(nullptr, c.type == KEY_SM2 ? "SM2" : "EC", nullptr);
    EVP_PKEY* key = nullptr;
    if (ctx && EVP_PKEY_fromdata_init(ctx) == 1)
        EVP_PKEY_fromdata(ctx, &key, d ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_clear_free(priv);
    return key;
}

// r||s (n bytes each) as a DER ECDSA-Sig-Value and back.
inline Bytes RawToDer(const Bytes& rs) {
    const size_t n = rs.size() / 2;
    ECDSA_SIG* sig = ECDSA_SIG_new();
    ECDSA_SIG_set0(sig, BN_bin2bn(rs.data(), int(n), nullptr),
                   BN_bin2bn(rs.data() + n, int(n), nullptr));
    unsigned char* der = nullptr;
    const int len = i2d_ECDSA_SIG(sig, &der);
    Bytes out(der, der + (len > 0 ? len : 0));
    OPENSSL_free(der);
    ECDSA_SIG_free(sig);
    return out;
}

inline Bytes DerToRaw(const Bytes& der, size_t n) {
    const unsigned char* p = der.data();
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, long(der.size()));
    Bytes out(2 * n);
    if (sig) {
        BN_bn2binpad(ECDSA_SIG_get0_r(sig), out.data(), int(n));
        BN_bn2binpad(ECDSA_SIG_get0_s(sig), out.data() + n, int(n));
    }
    ECDSA_SIG_free(sig);
    return out;
}

inline const EVP_MD* EvpDigestOf(uint32_t type) {
    return type == KEY_SM2 ? EVP_sm3() : EVP_sha256();
}

// OpenSSL's verdict on a DER signature over data (SM2 with the default id).
inline bool EvpVerify(EVP_PKEY* key, bool sm2, const EVP_MD* md, const Bytes& data,
                      const Bytes& der) {
    EVP_MD_CTX* mctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = nullptr;
    bool ok = EVP_DigestVerifyInit(mctx, &pctx, md, nullptr, key) == 1;
    if (ok && sm2) ok = EVP_PKEY_CTX_set1_id(pctx, "1234567812345678", 16) == 1;
    ok = ok && EVP_DigestVerify(mctx, der.data(), der.size(), data.data(), data.size()) == 1;
    EVP_MD_CTX_free(mctx);
    return ok;
}

inline Bytes EvpSign(EVP_PKEY* key, bool sm2, const EVP_MD* md, const Bytes& data) {
    EVP_MD_CTX* mctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = nullptr;
    Bytes out(256);
    size_t len = out.size();
    bool ok = EVP_DigestSignInit(mctx, &pctx, md, nullptr, key) == 1;
    if (ok && sm2) ok = EVP_PKEY_CTX_set1_id(pctx, "1234567812345678", 16) == 1;
    ok = ok && EVP_DigestSign(mctx, out.data(), &len, data.data(), data.size()) == 1;
    EVP_MD_CTX_free(mctx);
    out.resize(ok ? len : 0);
    return out;
}

// A fresh key pair of the curve through our API.
struct RawKeyPair {
    Bytes d, xy;
};
inline RawKeyPair GenerateRaw(uint32_t type) {
    EcKey* key = nullptr;
    RawKeyPair kp;
    if (EccKeyCreate(type, &key) != RESULT_OK) return kp;
    kp.d.resize(key->keyBytes);
    kp.xy.resize(2u * key->keyBytes);
    if (EccGenerateKey(key, kp.d.data(), kp.xy.data()) != RESULT_OK) kp = RawKeyPair{};
    EccKeyDestroy(&key);
    return kp;
}
