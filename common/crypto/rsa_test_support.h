// Helpers shared by the RSA and key blob tests: the published key as a
// record, keys generated once per test program, and OpenSSL's EVP interface
// as an oracle (keys moved between our records and EVP_PKEY).
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include "common/crypto/digest_test_support.h"
#include "common/crypto/key_blob.h"
#include "common/crypto/rsa.h"
#include "common/crypto/rsa_test_vectors.h"

namespace rsa_test {

// Writes hex at the start of a field.
inline void Put(uint8_t* field, const std::string& hex) {
    const Bytes b = FromHex(hex);
    std::memcpy(field, b.data(), b.size());
}

// The 1024-bit key of the published PSS vectors as a private key blob.
inline KeyBlob PublishedBlob() {
    KeyBlob blob;
    std::memset(&blob, 0, sizeof(blob));
    blob.keyType = KEY_RSA;
    blob.size = 128;
    RsaPrivateRecord& r = blob.body.rsa;
    r.exponentLength = 4;
    Put(r.e, "00010001");
    Put(r.n, rsa_vectors::kPssN);
    Put(r.d, rsa_vectors::kPssD);
    Put(r.p, rsa_vectors::kPssP);
    Put(r.q, rsa_vectors::kPssQ);
    Put(r.dp, rsa_vectors::kPssDp);
    Put(r.dq, rsa_vectors::kPssDq);
    Put(r.qinv, rsa_vectors::kPssQinv);
    return blob;
}

// The same blob with d and the CRT values cleared: a public key.
inline KeyBlob PublicOnly(const KeyBlob& priv) {
    KeyBlob pub;
    std::memset(&pub, 0, sizeof(pub));
    pub.keyType = priv.keyType;
    pub.size = priv.size;
    pub.body.rsa.exponentLength = priv.body.rsa.exponentLength;
    std::memcpy(pub.body.rsa.e, priv.body.rsa.e, sizeof(pub.body.rsa.e));
    std::memcpy(pub.body.rsa.n, priv.body.rsa.n, sizeof(pub.body.rsa.n));
    return pub;
}

// A key of size bytes made by the library, generated once per program.
inline const KeyBlob& GeneratedBlob(uint32_t size) {
    static KeyBlob blobs[3];
    static bool made[3];
    const int i = size == 128 ? 0 : size == 256 ? 1 : 2;
    if (!made[i]) {
        std::memset(&blobs[i], 0, sizeof(KeyBlob));
        blobs[i].keyType = KEY_RSA;
        blobs[i].size = size;
        made[i] = KeyBlobGenerate(&blobs[i]) == RESULT_OK;
    }
    return blobs[i];
}

struct PkeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

// An EVP key of the blob's numbers; private when withPrivate.
inline PkeyPtr ToEvp(const KeyBlob& blob, bool withPrivate) {
    const RsaPrivateRecord& r = blob.body.rsa;
    const uint32_t size = blob.size, half = size / 2;
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    BIGNUM* nums[8] = {
        BN_bin2bn(r.n, int(size), nullptr),  BN_bin2bn(r.e, int(r.exponentLength), nullptr),
        BN_bin2bn(r.d, int(size), nullptr),  BN_bin2bn(r.p, int(half), nullptr),
        BN_bin2bn(r.q, int(half), nullptr),  BN_bin2bn(r.dp, int(half), nullptr),
        BN_bin2bn(r.dq, int(half), nullptr), BN_bin2bn(r.qinv, int(half), nullptr)};
    const char* names[8] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
                            OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
                            OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                            OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
    const int count = withPrivate ? 8 : 2;
    for (int i = 0; i < count; ++i)
        OSSL_PARAM_BLD_push_BN(bld, names[i], nums[i]);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    if (ctx && EVP_PKEY_fromdata_init(ctx) == 1)
        EVP_PKEY_fromdata(ctx, &key, withPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    for (BIGNUM* b : nums)
        BN_clear_free(b);
    return PkeyPtr(key);
}

// A private key blob of an EVP RSA key (size bytes), exponent length 4.
inline bool FromEvp(EVP_PKEY* key, uint32_t size, KeyBlob* blob) {
    std::memset(blob, 0, sizeof(*blob));
    blob->keyType = KEY_RSA;
    blob->size = size;
    RsaPrivateRecord& r = blob->body.rsa;
    r.exponentLength = 4;
    struct Field {
        const char* name;
        uint8_t* at;
        uint32_t width;
    } fields[] = {{OSSL_PKEY_PARAM_RSA_N, r.n, size},
                  {OSSL_PKEY_PARAM_RSA_E, r.e, 4},
                  {OSSL_PKEY_PARAM_RSA_D, r.d, size},
                  {OSSL_PKEY_PARAM_RSA_FACTOR1, r.p, size / 2},
                  {OSSL_PKEY_PARAM_RSA_FACTOR2, r.q, size / 2},
                  {OSSL_PKEY_PARAM_RSA_EXPONENT1, r.dp, size / 2},
                  {OSSL_PKEY_PARAM_RSA_EXPONENT2, r.dq, size / 2},
                  {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, r.qinv, size / 2}};
    for (const Field& f : fields) {
        BIGNUM* bn = nullptr;
        if (EVP_PKEY_get_bn_param(key, f.name, &bn) != 1) return false;
        const bool ok = BN_bn2binpad(bn, f.at, int(f.width)) == int(f.width);
        BN_clear_free(bn);
        if (!ok) return false;
    }
    return true;
}

// EVP's PKCS#1 v1.5 or PSS signature of a digest, or empty on failure.
inline Bytes EvpSign(EVP_PKEY* key, const EVP_MD* md, const Bytes& digest, int padding,
                     int saltLength = 0) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    Bytes sig(512);
    size_t n = sig.size();
    bool ok = ctx && EVP_PKEY_sign_init(ctx) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx, padding) == 1 &&
              EVP_PKEY_CTX_set_signature_md(ctx, md) == 1;
    if (ok && padding == RSA_PKCS1_PSS_PADDING)
        ok = EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, saltLength) == 1;
    ok = ok && EVP_PKEY_sign(ctx, sig.data(), &n, digest.data(), digest.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!ok) return {};
    sig.resize(n);
    return sig;
}

// 1 when EVP verifies the signature of the digest, else 0.
inline int EvpVerify(EVP_PKEY* key, const EVP_MD* md, const Bytes& digest, const Bytes& sig,
                     int padding, int saltLength = 0) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    bool ok = ctx && EVP_PKEY_verify_init(ctx) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx, padding) == 1 &&
              EVP_PKEY_CTX_set_signature_md(ctx, md) == 1;
    if (ok && padding == RSA_PKCS1_PSS_PADDING)
        ok = EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, saltLength) == 1;
    ok = ok && EVP_PKEY_verify(ctx, sig.data(), sig.size(), digest.data(), digest.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok ? 1 : 0;
}

} // namespace rsa_test
