#include "common/pki/keyenc.h"

#include <cstddef>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <openssl/ec.h>

#include "common/base/core.h"
#include "common/crypto/digest_test_support.h"
#include "common/crypto/ec.h"
#include "common/pki/keyenc_internal.h"
#include "tests/support/test_support.h"

namespace {

class KeyEnc : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(RESULT_OK, LibInitialize()); }
    static void TearDownTestSuite() { LibUninitialize(); }
};

KeyBlob Generate(uint32_t type, uint32_t size) {
    KeyBlob k{};
    k.keyType = type;
    k.size = size;
    EXPECT_EQ(RESULT_OK, KeyBlobGenerate(&k));
    return k;
}

Bytes PublicDer(const KeyBlob& k) {
    uint32_t size = 0;
    EXPECT_EQ(RESULT_OK, KeyBlobPublicToDer(&k, nullptr, &size));
    Bytes out(size);
    EXPECT_EQ(RESULT_OK, KeyBlobPublicToDer(&k, out.data(), &size));
    return out;
}

Bytes SpkiDer(const KeyBlob& k) {
    DerNode* n = nullptr;
    EXPECT_EQ(RESULT_OK, keyenc_internal::BuildSpkiNode(&k, &n));
    uint32_t size = 0;
    DerEncode(n, nullptr, &size);
    Bytes out(size);
    DerEncode(n, out.data(), &size);
    DerNodeFree(n);
    return out;
}

TEST_F(KeyEnc, PublicKeysRoundTrip) {
    const KeyBlob keys[] = {Generate(KEY_RSA, 128), Generate(KEY_SM2, 32),
                            Generate(KEY_ECC_P256, 0), Generate(KEY_ECC_P521, 0),
                            Generate(KEY_ECC_SECP256K1, 0)};
    for (const KeyBlob& k : keys) {
        const Bytes pub = PublicDer(k);
        KeyBlob back{};
        ASSERT_EQ(RESULT_OK,
                  KeyBlobFromPublicBytes(pub.data(), uint32_t(pub.size()), k.keyType, &back))
            << k.keyType;
        EXPECT_EQ(k.size, back.size);
        EXPECT_EQ(pub, PublicDer(back)) << k.keyType;
        const Bytes spki = SpkiDer(k);
        std::memset(&back, 0, sizeof back);
        ASSERT_EQ(RESULT_OK, KeyBlobFromSpkiBytes(spki.data(), uint32_t(spki.size()), &back))
            << k.keyType;
        EXPECT_EQ(pub, PublicDer(back));
        DerNode* n = nullptr;
        ASSERT_EQ(RESULT_OK, DerDecode(spki.data(), uint32_t(spki.size()), &n));
        std::memset(&back, 0, sizeof back);
        EXPECT_EQ(RESULT_OK, KeyBlobFromSpki(n, &back));
        EXPECT_EQ(k.keyType, back.keyType);
        DerNodeFree(n);
    }
}

TEST_F(KeyEnc, TypeFromTheForm) {
    const KeyBlob p256 = Generate(KEY_ECC_P256, 0);
    const Bytes point = PublicDer(p256);
    KeyBlob k{};
    // Any 65-byte uncompressed point is taken for SM2.
    ASSERT_EQ(RESULT_OK, KeyBlobFromPublicDer(point.data(), 65, &k));
    EXPECT_EQ(KEY_SM2, k.keyType);
    const KeyBlob rsa = Generate(KEY_RSA, 128);
    const Bytes rsaDer = PublicDer(rsa);
    ASSERT_EQ(RESULT_OK, KeyBlobFromPublicDer(rsaDer.data(), uint32_t(rsaDer.size()), &k));
    EXPECT_EQ(KEY_RSA, k.keyType);
    EXPECT_EQ(128u, k.size);
    EXPECT_EQ(RESULT_BAD_DATA,
              KeyBlobFromPublicDer(rsaDer.data(), uint32_t(rsaDer.size() - 1), &k));
}

TEST_F(KeyEnc, Refusals) {
    struct Row {
        const char* what;
        Bytes bytes;
        uint32_t type;
        ResultCode rc;
    };
    const std::string bigN = "30820208"
                             "02820201"
                             "01" +
                             std::string(1024, '0') + "020103";
    const Row rows[] = {
        {"SM2 point of 64 bytes", Bytes(64, 4), KEY_SM2, RESULT_BAD_DATA},
        {"SM2 point without 04", Bytes(65, 2), KEY_SM2, RESULT_BAD_DATA},
        {"P-384 with a P-256 point", Bytes(65, 4), KEY_ECC_P384, RESULT_BAD_DATA},
        {"RSA modulus above 512 bytes", FromHex(bigN), KEY_RSA, RESULT_BAD_DATA},
        {"RSA INTEGER past the bytes", FromHex("300602020001020103"), KEY_RSA, RESULT_BAD_DATA},
        {"RSA without exponent", FromHex("3003020105"), KEY_RSA, RESULT_BAD_DATA},
        {"unknown type", FromHex("3003020105"), 0x77, RESULT_BAD_DATA},
        {"ECDSA without curve", Bytes(65, 4), KEY_ECDSA, RESULT_BAD_DATA},
    };
    for (const Row& r : rows) {
        KeyBlob k{};
        EXPECT_EQ(r.rc,
                  KeyBlobFromPublicBytes(r.bytes.data(), uint32_t(r.bytes.size()), r.type, &k))
            << r.what;
    }
    // Explicit curve parameters are refused from both readers.
    const Bytes explicitSpki = FromHex("3019"
                                       "300B06072A8648CE3D02013000"
                                       "030A00040102030405060708");
    KeyBlob k{};
    EXPECT_EQ(RESULT_BAD_DATA,
              KeyBlobFromSpkiBytes(explicitSpki.data(), uint32_t(explicitSpki.size()), &k));
    DerNode* n = nullptr;
    ASSERT_EQ(RESULT_OK, DerDecode(explicitSpki.data(), uint32_t(explicitSpki.size()), &n));
    EXPECT_EQ(RESULT_BAD_DATA, KeyBlobFromSpki(n, &k));
    DerNodeFree(n);
    uint32_t size = 0;
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, KeyBlobPublicToDer(nullptr, nullptr, &size));
    KeyBlob other{};
    other.keyType = KEY_ECDSA;
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, KeyBlobPublicToDer(&other, nullptr, &size));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, KeyBlobRsaPrivateToDer(&other, nullptr, &size));
    DerNode* node = nullptr;
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, DerBuildPublicKey(&other, &node));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, DerBuildSpki(KEY_ECDSA, 0, &node));
}

TEST_F(KeyEnc, PrivateKeys) {
    const KeyBlob rsa = Generate(KEY_RSA, 128);
    uint32_t size = 0;
    ASSERT_EQ(RESULT_OK, KeyBlobRsaPrivateToDer(&rsa, nullptr, &size));
    Bytes der(size);
    ASSERT_EQ(RESULT_OK, KeyBlobRsaPrivateToDer(&rsa, der.data(), &size));
    KeyBlob back{};
    ASSERT_EQ(RESULT_OK, KeyBlobFromRsaPrivateDer(der.data(), size, &back));
    // The exponent comes back minimal (the generator keeps it at 4 bytes).
    EXPECT_EQ(FromHex("010001"),
              Bytes(back.body.rsa.e, back.body.rsa.e + back.body.rsa.exponentLength));
    EXPECT_EQ(0, std::memcmp(rsa.body.rsa.n, back.body.rsa.n,
                             sizeof(KeyBlob) - offsetof(KeyBlob, body.rsa.n)))
        << "n, d and the CRT values come back";

    const KeyBlob sm2 = Generate(KEY_SM2, 32);
    ASSERT_EQ(RESULT_OK, KeyBlobRsaPrivateToDer(&sm2, nullptr, &size));
    der.resize(size);
    ASSERT_EQ(RESULT_OK, KeyBlobRsaPrivateToDer(&sm2, der.data(), &size));
    EXPECT_EQ(0x02, der[0]) << "an SM2 key is the INTEGER d alone";
    KeyBlob d{};
    ASSERT_EQ(RESULT_OK, KeyBlobFromRsaPrivateDer(der.data(), size, &d));
    EXPECT_EQ(KEY_SM2, d.keyType);
    EXPECT_EQ(0, std::memcmp(sm2.body.sm2.d, d.body.sm2.d, 32));

    struct Row {
        const char* what;
        std::string hex;
    };
    const Row rows[] = {
        {"scalar of 33 bytes", "0221"
                               "01" +
                                   std::string(64, '1')},
        {"OCTET STRING", "040101"},
        {"version not an INTEGER", "3003040100"},
        {"d longer than n", "300F020100020201010201030203010000"},
    };
    for (const Row& r : rows) {
        const Bytes b = FromHex(r.hex);
        KeyBlob k{};
        EXPECT_EQ(RESULT_BAD_DATA, KeyBlobFromRsaPrivateDer(b.data(), uint32_t(b.size()), &k))
            << r.what;
    }
}

} // namespace
