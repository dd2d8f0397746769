// Test material for the PKCS#12 / PKCS#8 tests and the benchmark, made with
// OpenSSL in the same process: keys, certificates, encrypted PKCS#8 and PFX
// files, and a comparison of a KeyBlob with the key that went in.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include "common/crypto/key_blob.h"

namespace pfxtest {

using Bytes = std::vector<uint8_t>;

// The legacy provider holds RC2, RC4 and single DES. LoadLegacy is true when
// it is loaded; UnloadProviders releases what LoadLegacy loaded.
inline OSSL_PROVIDER** Providers() {
    static OSSL_PROVIDER* loaded[2] = {};
    return loaded;
}
inline bool LoadLegacy() {
    OSSL_PROVIDER** p = Providers();
    if (!p[0]) p[0] = OSSL_PROVIDER_load(nullptr, "legacy");
    if (!p[1]) p[1] = OSSL_PROVIDER_load(nullptr, "default");
    return p[0] && p[1];
}
inline void UnloadProviders() {
    OSSL_PROVIDER** p = Providers();
    for (int i = 0; i < 2; ++i) {
        if (p[i]) OSSL_PROVIDER_unload(p[i]);
        p[i] = nullptr;
    }
}

// The DER form of an OpenSSL object through its i2d function.
template <class T> Bytes ToDer(const T* object, int (*i2d)(const T*, unsigned char**)) {
    Bytes out;
    unsigned char* der = nullptr;
    const int n = object ? i2d(object, &der) : 0;
    if (n > 0) out.assign(der, der + n);
    OPENSSL_free(der);
    return out;
}

// Hand-made DER for tables of malformed input: one TLV with a short or
// one-octet long length, and the concatenation of parts.
inline Bytes Tlv(uint8_t tag, const Bytes& content) {
    Bytes out{tag};
    if (content.size() >= 0x80) out.push_back(0x81);
    out.push_back(uint8_t(content.size()));
    out.insert(out.end(), content.begin(), content.end());
    return out;
}
inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct Pkey {
    EVP_PKEY* p = nullptr;
    Pkey() = default;
    explicit Pkey(EVP_PKEY* k) : p(k) {}
    Pkey(const Pkey&) = delete;
    Pkey& operator=(const Pkey&) = delete;
    ~Pkey() { EVP_PKEY_free(p); }
};

// "RSA:1024", "EC:P-256", "SM2".
inline EVP_PKEY* MakeKey(const std::string& spec) {
    if (spec.rfind("RSA:", 0) == 0)
        return EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(std::stoul(spec.substr(4))));
    if (spec.rfind("EC:", 0) == 0)
        return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", spec.substr(3).c_str());
    if (spec == "SM2") return EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
    return nullptr;
}

// PrivateKeyInfo of the key; explicit curve parameters when asked.
inline Bytes Pkcs8Der(EVP_PKEY* key, bool explicitCurve = false) {
    if (explicitCurve) EVP_PKEY_set_utf8_string_param(key, OSSL_PKEY_PARAM_EC_ENCODING, "explicit");
    PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
    Bytes out;
    if (explicitCurve)
        EVP_PKEY_set_utf8_string_param(key, OSSL_PKEY_PARAM_EC_ENCODING, "named_curve");
    out = ToDer(info, i2d_PKCS8_PRIV_KEY_INFO);
    PKCS8_PRIV_KEY_INFO_free(info);
    return out;
}

// EncryptedPrivateKeyInfo: a PKCS#12 / PBES1 scheme nid (cipher null), or
// PBES2 with the cipher and the PRF nid. Empty when OpenSSL cannot write it.
inline Bytes EncryptedPkcs8(EVP_PKEY* key, const char* password, int nid, const EVP_CIPHER* cipher,
                            int prfNid, int iterations) {
    Bytes out;
    PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
    if (!info) return out;
    X509_SIG* sig = nullptr;
    const int passLength = int(std::strlen(password));
    if (cipher) {
        X509_ALGOR* pbe = PKCS5_pbe2_set_iv(cipher, iterations, nullptr, 0, nullptr, prfNid);
        if (pbe) {
            sig = PKCS8_set0_pbe(password, passLength, info, pbe);
            if (!sig) X509_ALGOR_free(pbe);
        }
    } else {
        sig = PKCS8_encrypt(nid, nullptr, password, passLength, nullptr, 0, iterations, info);
    }
    PKCS8_PRIV_KEY_INFO_free(info);
    out = ToDer(sig, i2d_X509_SIG);
    X509_SIG_free(sig);
    return out;
}

// A certificate of subject's key signed by issuer (itself when null).
inline X509* MakeCert(EVP_PKEY* subject, EVP_PKEY* issuer, const char* cn, const char* issuerCn) {
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), long(std::strlen(cn)) + 1);
    X509_NAME* name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                               -1, -1, 0);
    X509_set_subject_name(x, name);
    X509_NAME_free(name);
    name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(issuerCn), -1, -1, 0);
    X509_set_issuer_name(x, name);
    X509_NAME_free(name);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    X509_set_pubkey(x, subject);
    if (!X509_sign(x, issuer ? issuer : subject, EVP_sha256())) {
        X509_free(x);
        return nullptr;
    }
    return x;
}

inline Bytes CertDer(X509* x) { return ToDer(x, i2d_X509); }

struct PfxOptions {
    const char* password = "secret";
    int keyNid = NID_aes_256_cbc; // PBES2 with PBKDF2-SHA256, as the tool's default
    int certNid = NID_aes_256_cbc;
    int iterations = 2048;
    const EVP_MD* mac = nullptr; // SHA-256 when null; no MAC when noMac
    bool noMac = false;
    STACK_OF(X509) * chain = nullptr;
};

inline Bytes MakePfx(EVP_PKEY* key, X509* cert, const PfxOptions& o) {
    Bytes out;
    PKCS12* p12 = PKCS12_create(o.password, "friendly", key, cert, o.chain, o.keyNid, o.certNid,
                                o.iterations, -1, 0);
    if (!p12) return out;
    if (!o.noMac && !PKCS12_set_mac(p12, o.password, -1, nullptr, 0, o.iterations,
                                    o.mac ? o.mac : EVP_sha256())) {
        PKCS12_free(p12);
        return out;
    }
    out = ToDer(p12, i2d_PKCS12);
    PKCS12_free(p12);
    return out;
}

inline Bytes BnParam(EVP_PKEY* key, const char* name, size_t width) {
    BIGNUM* bn = nullptr;
    Bytes out(width);
    if (!EVP_PKEY_get_bn_param(key, name, &bn) || BN_bn2binpad(bn, out.data(), int(width)) < 0)
        out.clear();
    BN_free(bn);
    return out;
}

// Empty when the blob holds the key's numbers; else what differs.
inline std::string CompareKey(EVP_PKEY* key, const KeyBlob& blob) {
    const size_t size = blob.size;
    if (EVP_PKEY_is_a(key, "RSA")) {
        if (blob.keyType != KEY_RSA) return "not RSA";
        const RsaPrivateRecord& r = blob.body.rsa;
        if (BnParam(key, "n", size) != Bytes(r.n, r.n + size)) return "n";
        if (BnParam(key, "d", size) != Bytes(r.d, r.d + size)) return "d";
        if (BnParam(key, "rsa-factor1", size / 2) != Bytes(r.p, r.p + size / 2)) return "p";
        if (BnParam(key, "rsa-factor2", size / 2) != Bytes(r.q, r.q + size / 2)) return "q";
        return "";
    }
    const bool sm2 = EVP_PKEY_is_a(key, "SM2");
    if (sm2 != (blob.keyType == KEY_SM2)) return "key type";
    const uint8_t* d = sm2 ? blob.body.sm2.d : blob.body.ecc.d;
    const uint8_t* x = sm2 ? blob.body.sm2.x : blob.body.ecc.x;
    const uint8_t* y = sm2 ? blob.body.sm2.y : blob.body.ecc.y;
    if (BnParam(key, "priv", size) != Bytes(d, d + size)) return "d";
    // A coordinate can be narrower than the key (secp224k1's order is wider
    // than its field); the blob holds it right-aligned.
    unsigned char pub[2 * 256 + 1];
    size_t pubLength = 0;
    if (!EVP_PKEY_get_octet_string_param(key, "pub", pub, sizeof pub, &pubLength) ||
        pubLength % 2 != 1 || (pubLength - 1) / 2 > size)
        return "public point size";
    const size_t w = (pubLength - 1) / 2, pad = size - w;
    const Bytes zeros(pad + 1, 0);
    if (std::memcmp(x, zeros.data(), pad) != 0 || std::memcmp(y, zeros.data(), pad) != 0 ||
        std::memcmp(pub + 1, x + pad, w) != 0 || std::memcmp(pub + 1 + w, y + pad, w) != 0)
        return "public point";
    return "";
}

} // namespace pfxtest
