#include "common/pki/pkcs7.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <openssl/ec.h>

#include "common/base/core.h"
#include "common/crypto/digest.h"
#include "common/crypto/digest_test_support.h"
#include "common/crypto/ec.h"
#include "common/pki/keyenc.h"
#include "common/pki/oid.h"
#include "common/pki/x509.h"
#include "tests/support/test_support.h"

namespace {

class Pkcs7 : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(RESULT_OK, LibInitialize()); }
    static void TearDownTestSuite() { LibUninitialize(); }

    // A key of the type and a self-issued certificate for it.
    static void MakeSigner(uint32_t type, KeyBlob* key, Bytes* cert) {
        std::memset(key, 0, sizeof(*key));
        key->keyType = type;
        key->size = type == KEY_RSA ? 128 : 32;
        ASSERT_EQ(RESULT_OK, KeyBlobGenerate(key));
        uint8_t name[64];
        uint32_t nameSize = sizeof name;
        ASSERT_EQ(RESULT_OK, DnTextToDer("CN=Signer", name, &nameSize));
        cert->resize(4096);
        uint32_t size = uint32_t(cert->size());
        ASSERT_EQ(RESULT_OK,
                  CertBuildTbs(key, name, nameSize, key, name, nameSize, 2, cert->data(), &size));
        cert->resize(size);
    }
};

struct Parsed {
    ResultCode rc;
    Bytes content;
    uint32_t certCount = 0, keyType = 0, hashId = 0;
    Bytes signature;
};

Parsed Parse(const Bytes& p7) {
    Parsed p;
    uint32_t contentSize = 0;
    P7SignedDataParse(p7.data(), uint32_t(p7.size()), nullptr, &contentSize, nullptr, nullptr,
                      nullptr, nullptr, nullptr, nullptr);
    p.content.resize(contentSize);
    static uint8_t certs[P7_CERTIFICATES_MAX];
    uint8_t sig[P7_SIGNATURE_MAX];
    uint32_t sigSize = sizeof sig;
    p.rc = P7SignedDataParse(p7.data(), uint32_t(p7.size()), p.content.data(), &contentSize, certs,
                             &p.certCount, &p.keyType, &p.hashId, sig, &sigSize);
    if (p.rc == 0) p.signature.assign(sig, sig + sigSize);
    return p;
}

Bytes Build(uint32_t keyType, uint32_t hashId, const Bytes& content, const Bytes& cert,
            const Bytes& sig, ResultCode expect = RESULT_OK) {
    uint8_t* out = nullptr;
    uint32_t size = 0;
    const ResultCode rc =
        P7SignedDataBuild(keyType, hashId, content.empty() ? nullptr : content.data(),
                          uint32_t(content.size()), cert.data(), uint32_t(cert.size()),
                          sig.empty() ? nullptr : sig.data(), uint32_t(sig.size()), &out, &size);
    EXPECT_EQ(expect, rc);
    Bytes b;
    if (rc == 0) b.assign(out, out + size);
    MemFree(&out);
    return b;
}

bool HasOid(const Bytes& der, const char* oid) {
    uint8_t o[OID_DER_MAX_SIZE];
    uint32_t n = 0;
    if (OidTextToDer(oid, o, &n) != 0) return false;
    return std::search(der.begin(), der.end(), o, o + n) != der.end();
}

TEST_F(Pkcs7, SignedDataRoundTrips) {
    struct Row {
        const char* what;
        uint32_t keyType, hashId;
        const char* sigOid;
        const char* typeOid;
    };
    const Row rows[] = {
        {"RSA with SHA-256", KEY_RSA, HASH_SHA256, "1.2.840.113549.1.1.1", "1.2.840.113549.1.7.2"},
        {"P-256 with SHA-256", KEY_ECC_P256, HASH_SHA256, "1.2.840.10045.4.3.2",
         "1.2.840.113549.1.7.2"},
        {"SM2 with SM3", KEY_SM2, HASH_SM3, "1.2.156.10197.1.301.1", "1.2.156.10197.6.1.4.2.2"},
        {"RSA with SM3 takes the GM/T types", KEY_RSA, HASH_SM3, "1.2.840.113549.1.1.1",
         "1.2.156.10197.6.1.4.2.2"},
    };
    const Bytes content = FromText("the signed content");
    for (const Row& r : rows) {
        KeyBlob key;
        Bytes cert;
        MakeSigner(r.keyType, &key, &cert);
        uint8_t sig[512];
        uint32_t sigSize = sizeof sig;
        ASSERT_EQ(RESULT_OK, KeyBlobSign(&key, r.hashId, content.data(), uint32_t(content.size()),
                                         sig, &sigSize))
            << r.what;
        const Bytes p7 = Build(r.keyType, r.hashId, content, cert, Bytes(sig, sig + sigSize));
        EXPECT_TRUE(HasOid(p7, r.sigOid)) << r.what;
        EXPECT_TRUE(HasOid(p7, r.typeOid)) << r.what;
        uint32_t type = 0;
        EXPECT_EQ(r.hashId == HASH_SM3 ? RESULT_BAD_DATA : RESULT_OK,
                  P7ContentTypeOfBytes(p7.data(), uint32_t(p7.size()), &type))
            << r.what << ": the GM/T type has no number";
        const Parsed p = Parse(p7);
        ASSERT_EQ(RESULT_OK, p.rc) << r.what;
        EXPECT_EQ(content, p.content) << r.what;
        EXPECT_EQ(1u, p.certCount) << r.what;
        EXPECT_EQ(r.hashId, p.hashId) << r.what;
        EXPECT_EQ(r.keyType & KEY_ECC ? KEY_ECDSA : r.keyType, p.keyType) << r.what;
        ASSERT_EQ(sigSize, p.signature.size()) << r.what << ": r||s comes back whole";
        EXPECT_EQ(RESULT_OK,
                  KeyBlobVerify(&key, 1, p.hashId, p.content.data(), uint32_t(p.content.size()),
                                p.signature.data(), uint32_t(p.signature.size())))
            << r.what;
    }
}

TEST_F(Pkcs7, WithoutSignerOrContent) {
    KeyBlob key;
    Bytes cert;
    MakeSigner(KEY_RSA, &key, &cert);
    const Bytes content = FromText("data");
    // No signature: empty SETs; accepted back only with detached content.
    const Bytes detached = Build(KEY_RSA, HASH_SHA256, {}, cert, {});
    Parsed p = Parse(detached);
    EXPECT_EQ(RESULT_OK, p.rc);
    EXPECT_EQ(0u, p.keyType);
    EXPECT_EQ(1u, p.certCount);
    const Bytes unsigned_ = Build(KEY_RSA, HASH_SHA256, content, cert, {});
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, Parse(unsigned_).rc);

    // Refusals of the builder.
    Bytes notCert = cert;
    notCert[0] = 0x31;
    Build(KEY_RSA, HASH_SHA256, content, notCert, FromHex("01"), RESULT_INVALID_ARGUMENT);
    Bytes cut(cert.begin(), cert.end() - 1);
    Build(KEY_RSA, HASH_SHA256, content, cut, FromHex("01"), RESULT_BAD_DATA);
    Build(KEY_SM2, HASH_SM3, content, cert, FromHex("010203"), RESULT_BAD_DATA); // odd r||s
}

TEST_F(Pkcs7, ParseRefusals) {
    KeyBlob key;
    Bytes cert;
    MakeSigner(KEY_RSA, &key, &cert);
    const Bytes content = FromText("data");
    const Bytes good = Build(KEY_RSA, HASH_SHA256, content, cert, Bytes(128, 1));
    ASSERT_EQ(RESULT_OK, Parse(good).rc);
    // Every cut is refused.
    for (size_t n = 1; n < good.size(); n += 11)
        EXPECT_NE(RESULT_OK, Parse(Bytes(good.begin(), good.begin() + n)).rc) << n;
    // A content buffer too small ends the parse with the size needed.
    uint8_t small[2];
    uint32_t size = sizeof small;
    EXPECT_EQ(RESULT_BUFFER_TOO_SMALL,
              P7SignedDataParse(good.data(), uint32_t(good.size()), small, &size, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(4u, size);
    // A signature buffer too small leaves the outputs before it written.
    uint32_t count = 0, keyType = 0, hashId = 0, sigSize = 8;
    uint8_t sig[8];
    uint8_t contentOut[8];
    size = sizeof contentOut;
    EXPECT_EQ(RESULT_BUFFER_TOO_SMALL,
              P7SignedDataParse(good.data(), uint32_t(good.size()), contentOut, &size, nullptr,
                                &count, &keyType, &hashId, sig, &sigSize));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(KEY_RSA, keyType);
    EXPECT_EQ(128u, sigSize);
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, Parse(FromHex("3000")).rc);
    EXPECT_EQ(RESULT_INVALID_ARGUMENT,
              P7SignedDataParse(nullptr, 3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr));
}

TEST_F(Pkcs7, DataContentInfo) {
    const Bytes data = FromText("hello");
    uint8_t* wrapped = nullptr;
    uint32_t wrappedSize = 0;
    ASSERT_EQ(RESULT_OK, P7WrapData(data.data(), uint32_t(data.size()), &wrapped, &wrappedSize));
    EXPECT_EQ(FromHex("301406092A864886F70D010701A00704056865 6C6C6F"),
              Bytes(wrapped, wrapped + wrappedSize));
    uint32_t type = 0;
    EXPECT_EQ(RESULT_OK, P7ContentTypeOfBytes(wrapped, wrappedSize, &type));
    EXPECT_EQ(P7_DATA, type);
    uint8_t* out = nullptr;
    uint32_t outSize = 0;
    ASSERT_EQ(RESULT_OK, P7GetDataContent(wrapped, wrappedSize, &out, &outSize));
    EXPECT_EQ(data, Bytes(out, out + outSize));
    MemFree(&out);
    MemFree(&wrapped);

    struct Row {
        const char* what;
        const char* der;
        ResultCode rc;
    };
    const Row rows[] = {
        {"GM/T data type", "3017060A2A811CCF550601040201A009040768656C6C6F2121", RESULT_BAD_DATA},
        {"no [0]", "300B06092A864886F70D010701", RESULT_INVALID_ARGUMENT},
        {"signedData type", "301406092A864886F70D010702A0070405 68656C6C6F", RESULT_BAD_DATA},
        {"[0] without OCTET STRING", "301106092A864886F70D010701A0040C026869",
         RESULT_INVALID_ARGUMENT},
    };
    for (const Row& r : rows) {
        const Bytes der = FromHex(r.der);
        out = reinterpret_cast<uint8_t*>(0x1);
        EXPECT_EQ(r.rc, P7DataContentOfBytes(der.data(), uint32_t(der.size()), &out, &outSize))
            << r.what;
    }
    const Bytes noContent = FromHex("300B06092A864886F70D010701");
    EXPECT_EQ(RESULT_INVALID_ARGUMENT,
              P7ContentTypeOfBytes(noContent.data(), uint32_t(noContent.size()), &type));
}

} // namespace
