#include "common/pki/pfx.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "common/base/core.h"
#include "common/crypto/ec.h"
#include "common/pki/pfx_test_support.h"

namespace {

using pfxtest::Bytes;
using pfxtest::Join;
using pfxtest::Pkey;
using pfxtest::Tlv;

class Pfx : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(RESULT_OK, LibInitialize()); }
    static void TearDownTestSuite() {
        pfxtest::UnloadProviders();
        LibUninitialize();
    }
};

ResultCode Import(const Bytes& pfx, const char* password, KeyBlob* key, Bytes* cert) {
    uint32_t n = 0;
    ResultCode rc = PfxImportBytes(pfx.data(), uint32_t(pfx.size()), password, key, nullptr, &n);
    if (rc != 0) return rc;
    cert->resize(n);
    return PfxImportBytes(pfx.data(), uint32_t(pfx.size()), password, key, cert->data(), &n);
}

// Every curve the library knows, RSA and SM2, with named and explicit
// parameters; the key that comes out is the key that went in.
TEST_F(Pfx, Pkcs8KeysOfEveryKind) {
    struct Row {
        const char* spec;
        uint32_t type;
    } rows[] = {
        {"RSA:1024", KEY_RSA},
        {"RSA:2048", KEY_RSA},
        {"SM2", KEY_SM2},
        {"EC:prime192v1", KEY_ECC_P192},
        {"EC:secp224r1", KEY_ECC_P224},
        {"EC:P-256", KEY_ECC_P256},
        {"EC:P-384", KEY_ECC_P384},
        {"EC:P-521", KEY_ECC_P521},
        {"EC:secp192k1", KEY_ECC_SECP192K1},
        {"EC:secp224k1", KEY_ECC_SECP224K1},
        {"EC:secp256k1", KEY_ECC_SECP256K1},
    };
    for (const Row& r : rows) {
        Pkey pkey(pfxtest::MakeKey(r.spec));
        ASSERT_NE(nullptr, pkey.p) << r.spec;
        for (bool explicitCurve : {false, true}) {
            if (explicitCurve && r.type == KEY_RSA) continue;
            const Bytes der = pfxtest::Pkcs8Der(pkey.p, explicitCurve);
            ASSERT_FALSE(der.empty()) << r.spec;
            KeyBlob key;
            ASSERT_EQ(RESULT_OK, KeyBlobFromPkcs8Bytes(der.data(), uint32_t(der.size()), &key))
                << r.spec << (explicitCurve ? " explicit" : " named");
            EXPECT_EQ(r.type, key.keyType) << r.spec;
            EXPECT_EQ("", pfxtest::CompareKey(pkey.p, key)) << r.spec;
        }
    }
}

TEST_F(Pfx, Pkcs8ExplicitCurveTheLibraryDoesNotKnowIsUnsupported) {
    Pkey pkey(pfxtest::MakeKey("EC:brainpoolP256r1"));
    ASSERT_NE(nullptr, pkey.p);
    const Bytes der = pfxtest::Pkcs8Der(pkey.p, true);
    KeyBlob key;
    EXPECT_EQ(RESULT_UNSUPPORTED_ALGORITHM,
              KeyBlobFromPkcs8Bytes(der.data(), uint32_t(der.size()), &key));
    // Named, its OID is not one of ours either.
    const Bytes named = pfxtest::Pkcs8Der(pkey.p, false);
    EXPECT_NE(RESULT_OK, KeyBlobFromPkcs8Bytes(named.data(), uint32_t(named.size()), &key));
}

TEST_F(Pfx, Pkcs8RefusesMalformedKeys) {
    const Bytes v0 = {0x02, 0x01, 0x00};
    const Bytes ecP256 =
        Tlv(0x30, Join({Tlv(0x06, {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01}),
                        Tlv(0x06, {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07})}));
    const Bytes ecNoParams = Tlv(0x30, Tlv(0x06, {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01}));
    const Bytes rsa = Tlv(
        0x30,
        Join({Tlv(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01}), Tlv(0x05, {})}));
    auto info = [&](const Bytes& alg, const Bytes& key) {
        return Tlv(0x30, Join({v0, alg, Tlv(0x04, key)}));
    };
    const Bytes d31 = Tlv(0x30, Join({{0x02, 0x01, 0x01}, Tlv(0x04, Bytes(31, 7))}));
    struct Row {
        const char* what;
        Bytes der;
        ResultCode expected;
    } rows[] = {
        {"ECPrivateKey without elements", info(ecP256, {0x30, 0x00}), RESULT_BAD_DATA},
        {"scalar one byte short", info(ecP256, d31), RESULT_BAD_DATA},
        {"EC algorithm without parameters", info(ecNoParams, d31), RESULT_BAD_DATA},
        {"RSA holding an INTEGER", info(rsa, {0x02, 0x01, 0x05}), RESULT_BAD_DATA},
        {"no privateKey", Tlv(0x30, Join({v0, rsa})), RESULT_BAD_DATA},
        {"unknown algorithm", info(Tlv(0x30, Tlv(0x06, {0x2A, 0x03})), {0x30, 0x00}),
         RESULT_BAD_DATA},
    };
    for (const Row& r : rows) {
        KeyBlob key;
        EXPECT_EQ(r.expected, KeyBlobFromPkcs8Bytes(r.der.data(), uint32_t(r.der.size()), &key))
            << r.what;
    }
}

struct Scheme {
    const char* name;
    int nid;                  // PKCS#12 / PBES1 scheme, or -1 for PBES2
    const EVP_CIPHER* cipher; // PBES2 only
    int prf;
    bool legacy; // needs OpenSSL's legacy provider to write
};

std::vector<Scheme> AllSchemes() {
    return {
        {"PBES2 aes-256-cbc sha256", -1, EVP_aes_256_cbc(), NID_hmacWithSHA256, false},
        {"PBES2 aes-128-cbc sha1", -1, EVP_aes_128_cbc(), NID_hmacWithSHA1, false},
        {"PBES2 aes-192-cbc sha384", -1, EVP_aes_192_cbc(), NID_hmacWithSHA384, false},
        {"PBES2 aes-256-cbc sha512", -1, EVP_aes_256_cbc(), NID_hmacWithSHA512, false},
        {"PBES2 des-ede3-cbc sha256", -1, EVP_des_ede3_cbc(), NID_hmacWithSHA256, false},
        {"PBES2 aes-128-cbc md5", -1, EVP_aes_128_cbc(), NID_hmacWithMD5, false},
        {"PBE-SHA1-3DES", NID_pbe_WithSHA1And3_Key_TripleDES_CBC, nullptr, 0, false},
        {"PBE-SHA1-2DES", NID_pbe_WithSHA1And2_Key_TripleDES_CBC, nullptr, 0, false},
        {"PBE-SHA1-RC2-128", NID_pbe_WithSHA1And128BitRC2_CBC, nullptr, 0, true},
        {"PBE-SHA1-RC2-40", NID_pbe_WithSHA1And40BitRC2_CBC, nullptr, 0, true},
        {"PBE-SHA1-RC4-128", NID_pbe_WithSHA1And128BitRC4, nullptr, 0, true},
        {"PBE-SHA1-RC4-40", NID_pbe_WithSHA1And40BitRC4, nullptr, 0, true},
        {"PBE-MD5-DES", NID_pbeWithMD5AndDES_CBC, nullptr, 0, true},
        {"PBE-SHA1-DES", NID_pbeWithSHA1AndDES_CBC, nullptr, 0, true},
        {"PBE-MD5-RC2-64", NID_pbeWithMD5AndRC2_CBC, nullptr, 0, true},
        {"PBE-SHA1-RC2-64", NID_pbeWithSHA1AndRC2_CBC, nullptr, 0, true},
    };
}

TEST_F(Pfx, EncryptedPkcs8UnderEveryScheme) {
    const bool legacy = pfxtest::LoadLegacy();
    Pkey rsa(pfxtest::MakeKey("RSA:1024")), ec(pfxtest::MakeKey("EC:P-256"));
    for (const Scheme& s : AllSchemes()) {
        if (s.legacy && !legacy) continue; // OpenSSL cannot write it here
        for (EVP_PKEY* pkey : {rsa.p, ec.p}) {
            const Bytes der =
                pfxtest::EncryptedPkcs8(pkey, "pass word", s.nid, s.cipher, s.prf, 2048);
            ASSERT_FALSE(der.empty()) << s.name;
            KeyBlob key;
            ASSERT_EQ(RESULT_OK, KeyBlobFromEncryptedPkcs8Bytes(der.data(), uint32_t(der.size()),
                                                                "pass word", &key))
                << s.name;
            EXPECT_EQ("", pfxtest::CompareKey(pkey, key)) << s.name;
            EXPECT_NE(RESULT_OK, KeyBlobFromEncryptedPkcs8Bytes(der.data(), uint32_t(der.size()),
                                                                "pass worD", &key))
                << s.name;
        }
    }
}

struct Material {
    Pkey key, ca;
    X509* cert = nullptr;
    X509* caCert = nullptr;
    STACK_OF(X509) * chain = nullptr;
    explicit Material(const char* spec)
        : key(pfxtest::MakeKey(spec)), ca(pfxtest::MakeKey("RSA:1024")) {
        caCert = pfxtest::MakeCert(ca.p, nullptr, "Test CA", "Test CA");
        cert = pfxtest::MakeCert(key.p, ca.p, "Holder", "Test CA");
        chain = sk_X509_new_null();
        X509_up_ref(caCert);
        sk_X509_push(chain, caCert);
    }
    ~Material() {
        X509_free(cert);
        X509_free(caCert);
        sk_X509_pop_free(chain, X509_free);
    }
};

TEST_F(Pfx, ImportsTheKeyAndItsCertificate) {
    const bool legacy = pfxtest::LoadLegacy();
    struct Row {
        const char* what;
        const char* spec;
        int keyNid, certNid;
        bool chain;
        const char* password;
        const EVP_MD* mac;
        bool legacy;
    } rows[] = {
        {"default form", "RSA:2048", NID_aes_256_cbc, NID_aes_256_cbc, false, "secret", nullptr,
         false},
        {"default form with a chain", "RSA:1024", NID_aes_256_cbc, NID_aes_256_cbc, true, "secret",
         nullptr, false},
        {"legacy form", "RSA:1024", NID_pbe_WithSHA1And3_Key_TripleDES_CBC,
         NID_pbe_WithSHA1And40BitRC2_CBC, false, "secret", EVP_sha1(), true},
        {"legacy form with a chain", "RSA:1024", NID_pbe_WithSHA1And3_Key_TripleDES_CBC,
         NID_pbe_WithSHA1And40BitRC2_CBC, true, "secret", EVP_sha1(), true},
        {"empty password, default form", "EC:P-256", NID_aes_256_cbc, NID_aes_256_cbc, false, "",
         nullptr, false},
        {"empty password, legacy form", "EC:P-384", NID_pbe_WithSHA1And3_Key_TripleDES_CBC,
         NID_pbe_WithSHA1And40BitRC2_CBC, true, "", EVP_sha1(), true},
        {"certificates not encrypted", "SM2", NID_aes_128_cbc, -1, true, "secret", EVP_sha512(),
         false},
        {"explicit-curve key", "EC:P-521", NID_pbe_WithSHA1And3_Key_TripleDES_CBC, -1, false,
         "secret", nullptr, false},
    };
    for (const Row& r : rows) {
        if (r.legacy && !legacy) continue;
        Material m(r.spec);
        ASSERT_NE(nullptr, m.cert) << r.what;
        pfxtest::PfxOptions o;
        o.password = r.password;
        o.keyNid = r.keyNid;
        o.certNid = r.certNid;
        o.mac = r.mac;
        o.chain = r.chain ? m.chain : nullptr;
        if (std::strstr(r.what, "explicit"))
            EVP_PKEY_set_utf8_string_param(m.key.p, OSSL_PKEY_PARAM_EC_ENCODING, "explicit");
        const Bytes pfx = pfxtest::MakePfx(m.key.p, m.cert, o);
        ASSERT_FALSE(pfx.empty()) << r.what;
        KeyBlob key;
        Bytes cert;
        ASSERT_EQ(RESULT_OK, Import(pfx, r.password, &key, &cert)) << r.what;
        EXPECT_EQ("", pfxtest::CompareKey(m.key.p, key)) << r.what;
        EXPECT_EQ(pfxtest::CertDer(m.cert), cert) << r.what;
        EXPECT_EQ(RESULT_BAD_DATA, Import(pfx, "wrong", &key, &cert)) << r.what;
    }
}

TEST_F(Pfx, EveryKeySchemeInAPfx) {
    const bool legacy = pfxtest::LoadLegacy();
    Material m("RSA:1024");
    for (const Scheme& s : AllSchemes()) {
        if (s.nid < 0 || (s.legacy && !legacy)) continue;
        pfxtest::PfxOptions o;
        o.keyNid = s.nid;
        o.certNid = s.legacy ? s.nid : -1;
        const Bytes pfx = pfxtest::MakePfx(m.key.p, m.cert, o);
        ASSERT_FALSE(pfx.empty()) << s.name;
        KeyBlob key;
        Bytes cert;
        ASSERT_EQ(RESULT_OK, Import(pfx, o.password, &key, &cert)) << s.name;
        EXPECT_EQ("", pfxtest::CompareKey(m.key.p, key)) << s.name;
    }
}

TEST_F(Pfx, RefusesFilesWithoutAMatchingMac) {
    Material m("RSA:1024");
    pfxtest::PfxOptions o;
    o.noMac = true;
    const Bytes noMac = pfxtest::MakePfx(m.key.p, m.cert, o);
    KeyBlob key;
    Bytes cert;
    EXPECT_EQ(RESULT_BAD_DATA, Import(noMac, o.password, &key, &cert));
    // A MAC over one iteration has no count element (its default).
    o.noMac = false;
    o.iterations = 1;
    const Bytes once = pfxtest::MakePfx(m.key.p, m.cert, o);
    EXPECT_EQ(RESULT_OK, Import(once, o.password, &key, &cert));
    // A flipped byte of the MAC.
    Bytes tampered = once;
    tampered[tampered.size() - 12] ^= 1;
    EXPECT_EQ(RESULT_BAD_DATA, Import(tampered, o.password, &key, &cert));
    uint32_t n = 0;
    EXPECT_EQ(RESULT_BAD_DATA, PfxImportBytes(once.data(), 0, "x", &key, nullptr, &n));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT,
              PfxImportBytes(once.data(), uint32_t(once.size()), nullptr, &key, nullptr, &n));
}

TEST_F(Pfx, ImportFromAFileAndSizeQuery) {
    Material m("EC:P-256");
    pfxtest::PfxOptions o;
    const Bytes pfx = pfxtest::MakePfx(m.key.p, m.cert, o);
    const std::string path = testing::TempDir() + "kt_pfx_import.p12";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(pfx.data(), 1, pfx.size(), f);
    std::fclose(f);
    KeyBlob key;
    uint32_t n = 0;
    ASSERT_EQ(RESULT_OK, PfxImport(path.c_str(), o.password, &key, nullptr, &n));
    const Bytes expected = pfxtest::CertDer(m.cert);
    EXPECT_EQ(expected.size(), n);
    Bytes cert(n - 1);
    n = uint32_t(cert.size());
    EXPECT_EQ(RESULT_BUFFER_TOO_SMALL, PfxImport(path.c_str(), o.password, &key, cert.data(), &n));
    EXPECT_EQ(expected.size(), n);
    cert.resize(n);
    ASSERT_EQ(RESULT_OK, PfxImport(path.c_str(), o.password, &key, cert.data(), &n));
    EXPECT_EQ(expected, cert);
    EXPECT_EQ("", pfxtest::CompareKey(m.key.p, key));
    std::remove(path.c_str());
}

// CryptoAPI blobs: BLOBHEADER (type, version, reserved, algorithm),
// RSAPUBKEY (magic, bit length, exponent), little-endian numbers.
Bytes CapiBlob(EVP_PKEY* pkey, uint8_t type, uint8_t version, uint16_t reserved, uint32_t alg,
               uint32_t magic, uint32_t bits) {
    Bytes b = {type, version, uint8_t(reserved), uint8_t(reserved >> 8)};
    auto u32 = [&b](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    u32(alg);
    u32(magic);
    u32(bits);
    u32(65537);
    const size_t size = size_t(EVP_PKEY_get_bits(pkey)) / 8;
    auto le = [&b, pkey](const char* name, size_t width) {
        Bytes v = pfxtest::BnParam(pkey, name, width);
        b.insert(b.end(), v.rbegin(), v.rend());
    };
    le("n", size);
    if (type == 7) {
        for (const char* name :
             {"rsa-factor1", "rsa-factor2", "rsa-exponent1", "rsa-exponent2", "rsa-coefficient1"})
            le(name, size / 2);
        le("d", size);
    }
    return b;
}

TEST_F(Pfx, CapiKeyBlobs) {
    Pkey pkey(pfxtest::MakeKey("RSA:1024"));
    const Bytes good = CapiBlob(pkey.p, 7, 2, 0, 0xA400, 0x32415352, 1024);
    KeyBlob key;
    ASSERT_EQ(RESULT_OK, KeyBlobFromCapiExport(good.data(), uint32_t(good.size()), &key));
    EXPECT_EQ("", pfxtest::CompareKey(pkey.p, key));
    const Bytes pub = CapiBlob(pkey.p, 6, 2, 0, 0x2400, 0x31415352, 1024);
    ASSERT_EQ(RESULT_OK, KeyBlobFromCapiExport(pub.data(), uint32_t(pub.size()), &key));
    EXPECT_EQ(0, std::memcmp(key.body.rsa.n, pfxtest::BnParam(pkey.p, "n", 128).data(), 128));
    Bytes shortBlob = good;
    shortBlob.resize(good.size() - 1);
    struct Row {
        const char* what;
        Bytes blob;
        ResultCode expected;
    } rows[] = {
        {"version 3", CapiBlob(pkey.p, 7, 3, 0, 0xA400, 0x32415352, 1024), ResultCode(0x80090007)},
        {"simple blob type", CapiBlob(pkey.p, 1, 2, 0, 0xA400, 0x32415352, 1024),
         ResultCode(0x8009000A)},
        {"not an RSA key", CapiBlob(pkey.p, 7, 2, 0, 0x6610, 0x32415352, 1024),
         ResultCode(0x8009000A)},
        {"reserved word set", CapiBlob(pkey.p, 7, 2, 1, 0xA400, 0x32415352, 1024),
         ResultCode(0x80090005)},
        {"public magic in a private blob", CapiBlob(pkey.p, 7, 2, 0, 0xA400, 0x31415352, 1024),
         ResultCode(0x80090005)},
        {"bit length above 4096", CapiBlob(pkey.p, 7, 2, 0, 0xA400, 0x32415352, 8192),
         ResultCode(0x80090005)},
        {"bit length larger than the numbers", CapiBlob(pkey.p, 7, 2, 0, 0xA400, 0x32415352, 2048),
         ResultCode(0x80090005)},
        {"cut short by a byte", shortBlob, ResultCode(0x80090005)},
        {"header only", Bytes(good.begin(), good.begin() + 8), ResultCode(0x80090005)},
    };
    for (const Row& r : rows) {
        std::memset(&key, 0x5A, sizeof key);
        EXPECT_EQ(r.expected, KeyBlobFromCapiExport(r.blob.data(), uint32_t(r.blob.size()), &key))
            << r.what;
        EXPECT_EQ(0u, key.keyType) << r.what;
        EXPECT_EQ(0u, key.size) << r.what;
    }
}

TEST_F(Pfx, BagTypesAndNames) {
    struct Row {
        const char* oid;
        ResultCode rc;
        uint32_t type;
    } rows[] = {
        {"1.2.840.113549.1.12.10.1.1", RESULT_OK, PFX_BAG_KEY},
        {"1.2.840.113549.1.12.10.1.6", RESULT_OK, PFX_BAG_SAFE_CONTENTS},
        {"1.2.840.113549.1.12.10.1.7", RESULT_UNSUPPORTED_ALGORITHM, 0},
        {"1.2.840.113549.1.12.10.1.11", RESULT_UNSUPPORTED_ALGORITHM, 0},
        {"1.2.840.113549.1.9.22.1", RESULT_UNSUPPORTED_ALGORITHM, 0},
    };
    for (const Row& r : rows) {
        DerNode* n = nullptr;
        ASSERT_EQ(RESULT_OK, DerNewOid(r.oid, &n));
        uint32_t type = 0;
        EXPECT_EQ(r.rc, PfxBagType(n, &type)) << r.oid;
        EXPECT_EQ(r.type, type) << r.oid;
        DerNodeFree(n);
    }
    const uint8_t a[] = {1, 2, 3}, b[] = {1, 2, 4};
    EXPECT_EQ(0, CertNameBlobsEqual(3, a, 3, a));
    EXPECT_EQ(-1, CertNameBlobsEqual(3, a, 3, b));
    EXPECT_EQ(-1, CertNameBlobsEqual(3, a, 2, a));
}

} // namespace
