#include "common/pki/x509.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <openssl/ec.h>

#include "common/base/core.h"
#include "common/crypto/digest.h"
#include "common/crypto/digest_test_support.h"
#include "common/crypto/ec.h"
#include "common/pki/der_internal.h"
#include "common/pki/keyenc.h"
#include "common/pki/pkcs7.h"
#include "common/pki/x509_internal.h"
#include "tests/support/test_support.h"

namespace {

class X509 : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(RESULT_OK, LibInitialize());
        rsa_ = new KeyBlob{};
        rsa_->keyType = KEY_RSA;
        rsa_->size = 128;
        ASSERT_EQ(RESULT_OK, KeyBlobGenerate(rsa_));
        p256_ = new KeyBlob{};
        p256_->keyType = KEY_ECC_P256;
        ASSERT_EQ(RESULT_OK, KeyBlobGenerate(p256_));
        sm2_ = new KeyBlob{};
        sm2_->keyType = KEY_SM2;
        sm2_->size = 32;
        ASSERT_EQ(RESULT_OK, KeyBlobGenerate(sm2_));
    }
    static void TearDownTestSuite() {
        delete rsa_;
        delete p256_;
        delete sm2_;
        LibUninitialize();
    }

    static Bytes Name(const char* text) {
        uint32_t size = 0;
        EXPECT_EQ(RESULT_OK, DnTextToDer(text, nullptr, &size));
        Bytes out(size);
        EXPECT_EQ(RESULT_OK, DnTextToDer(text, out.data(), &size));
        return out;
    }

    static Bytes Issue(const KeyBlob* issuer, const KeyBlob* subject, uint32_t certType,
                       const DateRecord* at = nullptr) {
        const Bytes in = Name("CN=Issuer,O=Test"), sn = Name("CN=Subject,C=CN");
        Bytes out(4096);
        uint32_t size = uint32_t(out.size());
        ResultCode rc;
        if (at) {
            rc = x509_internal::BuildTbsAt(issuer, in.data(), uint32_t(in.size()), subject,
                                           sn.data(), uint32_t(sn.size()), certType, *at,
                                           out.data(), &size);
        } else {
            rc = CertBuildTbs(issuer, in.data(), uint32_t(in.size()), subject, sn.data(),
                              uint32_t(sn.size()), certType, out.data(), &size);
        }
        EXPECT_EQ(RESULT_OK, rc);
        out.resize(rc == 0 ? size : 0);
        return out;
    }

    static KeyBlob* rsa_;
    static KeyBlob* p256_;
    static KeyBlob* sm2_;
};
KeyBlob* X509::rsa_ = nullptr;
KeyBlob* X509::p256_ = nullptr;
KeyBlob* X509::sm2_ = nullptr;

Bytes Encode(const DerNode* n) {
    uint8_t* p = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(RESULT_OK, der_internal::EncodeAlloc(n, &p, &size));
    Bytes b(p, p + size);
    MemFree(&p);
    return b;
}

TEST_F(X509, IssuedCertificatesParseAndVerify) {
    struct Row {
        const char* what;
        KeyBlob* issuer;
        KeyBlob* subject;
        uint32_t sigKeyType, sigHash, sigLength;
    };
    const Row rows[] = {
        {"RSA by RSA", rsa_, rsa_, KEY_RSA, HASH_SHA256, 128},
        {"P-256 by RSA", rsa_, p256_, KEY_RSA, HASH_SHA256, 128},
        {"RSA by P-256", p256_, rsa_, KEY_ECC_P256, HASH_SHA256, 64},
        {"SM2 by SM2", sm2_, sm2_, KEY_SM2, HASH_SM3, 64},
    };
    for (const Row& r : rows) {
        const Bytes cert = Issue(r.issuer, r.subject, 2);
        ASSERT_FALSE(cert.empty()) << r.what;
        CertInfo info{};
        info.mode = CERT_MODE_SIGNATURE;
        ASSERT_EQ(RESULT_OK, CertParse(cert.data(), uint32_t(cert.size()), r.issuer, 1, &info))
            << r.what;
        EXPECT_EQ(r.sigKeyType, info.signatureKeyType) << r.what;
        EXPECT_EQ(r.sigHash, info.signatureHash) << r.what;
        EXPECT_EQ(r.sigLength, info.signatureLength) << r.what;
        EXPECT_EQ(r.subject->keyType, info.publicKey.keyType) << r.what;
        uint16_t mask = 0;
        ASSERT_EQ(RESULT_OK, CertKeyUsageMask(info.extensions, info.extensionsLength, &mask));
        EXPECT_EQ(0x0003, mask) << r.what;
        // Another key does not verify it.
        const KeyBlob* wrong = r.issuer == sm2_ ? p256_ : sm2_;
        CertInfo again{};
        EXPECT_NE(RESULT_OK, CertParse(cert.data(), uint32_t(cert.size()), wrong, 1, &again))
            << r.what;
    }
    // An SM2 signature made over Z does not verify without it.
    const Bytes cert = Issue(sm2_, sm2_, 1);
    CertInfo info{};
    EXPECT_EQ(RESULT_VERIFY_FAILED, CertParse(cert.data(), uint32_t(cert.size()), sm2_, 0, &info));
}

TEST_F(X509, ParseModesLeaveUnaskedFieldsAlone) {
    const Bytes cert = Issue(p256_, rsa_, 3);
    CertInfo info;
    std::memset(&info, 0x5A, sizeof info);
    info.mode = CERT_MODE_PARTS;
    ASSERT_EQ(RESULT_OK, CertParse(cert.data(), uint32_t(cert.size()), nullptr, 1, &info));
    uintptr_t pattern;
    std::memset(&pattern, 0x5A, sizeof pattern);
    EXPECT_EQ(pattern, reinterpret_cast<uintptr_t>(info.extensions));
    EXPECT_EQ(0x5A5A5A5Au, info.signatureKeyType);
    EXPECT_EQ(KEY_RSA, info.publicKey.keyType);
    info.mode = CERT_MODE_SIGNATURE;
    ASSERT_EQ(RESULT_OK, CertParse(cert.data(), uint32_t(cert.size()), nullptr, 1, &info));
    // An ECDSA signature parsed without a key reports KEY_ECDSA.
    EXPECT_EQ(KEY_ECDSA, info.signatureKeyType);
    EXPECT_NE(nullptr, info.extensions);
    // The pointers cover whole TLVs inside the input.
    EXPECT_EQ(0x02, info.serialNumber[0]);
    EXPECT_EQ(0x30, info.issuer[0]);
    EXPECT_EQ(0xA3, info.extensions[0]);
    EXPECT_LE(info.extensions + info.extensionsLength, cert.data() + cert.size());
}

TEST_F(X509, ParseRefusesWhatItCannotRead) {
    const Bytes cert = Issue(rsa_, rsa_, 1);
    CertInfo info{};
    // Every cut of the certificate is refused without reading past it.
    for (uint32_t n = 1; n < cert.size(); n += 7) {
        Bytes cut(cert.begin(), cert.begin() + n);
        EXPECT_NE(RESULT_OK, CertParse(cut.data(), n, nullptr, 1, &info)) << n;
    }
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, CertParse(nullptr, 10, nullptr, 1, &info));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, CertParse(cert.data(), 0, nullptr, 1, &info));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, CertParse(cert.data(), 10, nullptr, 1, nullptr));
    // Mode 0 still decodes the signature value: a broken one is refused.
    const Bytes ecdsa = Issue(p256_, rsa_, 1);
    DerNode* root = nullptr;
    ASSERT_EQ(RESULT_OK, DerDecode(ecdsa.data(), uint32_t(ecdsa.size()), &root));
    root->firstChild->next->next->content[1] = 0x31; // ECDSA-Sig-Value SEQUENCE -> SET
    const Bytes broken = Encode(root);
    DerNodeFree(root);
    info.mode = CERT_MODE_PARTS;
    EXPECT_EQ(RESULT_BAD_DATA,
              CertParse(broken.data(), uint32_t(broken.size()), nullptr, 1, &info));
    // A trailing byte is refused.
    Bytes longer = cert;
    longer.push_back(0);
    EXPECT_EQ(RESULT_BAD_DATA,
              CertParse(longer.data(), uint32_t(longer.size()), nullptr, 1, &info));
}

// Rebuilds a certificate's TBSCertificate with its children changed by edit.
template <typename F> Bytes EditTbs(const Bytes& cert, F edit) {
    DerNode* root = nullptr;
    EXPECT_EQ(RESULT_OK, DerDecode(cert.data(), uint32_t(cert.size()), &root));
    DerNode* tbs = root->firstChild;
    DerNode* sigAlg = tbs->next;
    tbs->next = nullptr;
    root->firstChild = nullptr;
    root->length = 0;
    DerNode* newTbs = nullptr;
    EXPECT_EQ(RESULT_OK, DerNewSequence(&newTbs));
    DerNode* c = tbs->firstChild;
    tbs->firstChild = nullptr;
    int index = 0;
    while (c) {
        DerNode* next = c->next;
        c->next = nullptr;
        edit(newTbs, c, index++);
        c = next;
    }
    DerNodeFree(tbs);
    EXPECT_EQ(RESULT_OK, DerAppendChild(root, newTbs));
    while (sigAlg) {
        DerNode* next = sigAlg->next;
        sigAlg->next = nullptr;
        EXPECT_EQ(RESULT_OK, DerAppendChild(root, sigAlg));
        sigAlg = next;
    }
    Bytes out = Encode(root);
    DerNodeFree(root);
    return out;
}

TEST_F(X509, UniqueIdsAndMissingVersion) {
    const Bytes cert = Issue(rsa_, p256_, 2);
    // Unique IDs before the extensions: the extensions are still found.
    const Bytes withIds = EditTbs(cert, [](DerNode* tbs, DerNode* c, int i) {
        if (i == 7) {
            const uint8_t uid[] = {0x00, 0xAB};
            DerNode* a = nullptr;
            DerNode* b = nullptr;
            DerNewPrimitive(0x81, uid, 2, &a);
            DerNewPrimitive(0x82, uid, 2, &b);
            DerAppendChild(tbs, a);
            DerAppendChild(tbs, b);
        }
        DerAppendChild(tbs, c);
    });
    CertInfo info{};
    info.mode = CERT_MODE_EXTENSIONS;
    ASSERT_EQ(RESULT_OK, CertParse(withIds.data(), uint32_t(withIds.size()), nullptr, 1, &info));
    ASSERT_NE(nullptr, info.extensions);
    EXPECT_EQ(0xA3, info.extensions[0]);
    // No [0] version: still parses.
    const Bytes noVersion = EditTbs(cert, [](DerNode* tbs, DerNode* c, int i) {
        if (i == 0)
            DerNodeFree(c);
        else
            DerAppendChild(tbs, c);
    });
    ASSERT_EQ(RESULT_OK,
              CertParse(noVersion.data(), uint32_t(noVersion.size()), nullptr, 1, &info));
    EXPECT_EQ(KEY_ECC_P256, info.publicKey.keyType);
    // A [0] that holds no INTEGER is refused.
    const Bytes badVersion = EditTbs(cert, [](DerNode* tbs, DerNode* c, int i) {
        if (i == 0) {
            DerNodeFree(c);
            DerNode* v = nullptr;
            DerNewNull(&v);
            DerWrapOne(0xA0, &v);
            DerAppendChild(tbs, v);
        } else {
            DerAppendChild(tbs, c);
        }
    });
    EXPECT_EQ(RESULT_BAD_DATA,
              CertParse(badVersion.data(), uint32_t(badVersion.size()), nullptr, 1, &info));
    // Without the subjectPublicKeyInfo the parse fails.
    const Bytes noKey = EditTbs(cert, [](DerNode* tbs, DerNode* c, int i) {
        if (i == 6)
            DerNodeFree(c);
        else
            DerAppendChild(tbs, c);
    });
    EXPECT_EQ(RESULT_BAD_DATA, CertParse(noKey.data(), uint32_t(noKey.size()), nullptr, 1, &info));
}

TEST_F(X509, SerialNumbersFollowTheSubjectName) {
    struct Row {
        uint8_t md5[4];
        const char* der;
    };
    const Row rows[] = {
        {{0x00, 0x00, 0x00, 0x80}, "02050080000000"},
        {{0x01, 0x00, 0x00, 0x00}, "020101"},
        {{0x00, 0x00, 0x00, 0x00}, "020100"},
    };
    // The serial is the MD5's first four bytes read little-endian; find names
    // whose MD5 starts as in the table is impractical, so check the rule on
    // a few names and the INTEGER shapes through the same builder.
    for (const Row& r : rows) {
        const uint32_t v = uint32_t(r.md5[0]) | uint32_t(r.md5[1]) << 8 | uint32_t(r.md5[2]) << 16 |
                           uint32_t(r.md5[3]) << 24;
        DerNode* n = nullptr;
        ASSERT_EQ(RESULT_OK, DerNewIntegerU32(v, &n));
        EXPECT_EQ(FromHex(r.der), Encode(n));
        DerNodeFree(n);
    }
    const Bytes name = Name("CN=Subject,C=CN");
    uint8_t md5[16];
    ASSERT_EQ(16, HashData(HASH_MD5, name.data(), uint32_t(name.size()), md5));
    DerNode* serial = nullptr;
    ASSERT_EQ(RESULT_OK, x509_internal::BuildSerial(name.data(), uint32_t(name.size()), &serial));
    const Bytes got = Encode(serial);
    DerNodeFree(serial);
    Bytes expected = {md5[3], md5[2], md5[1], md5[0]};
    while (expected.size() > 1 && expected[0] == 0 && !(expected[1] & 0x80))
        expected.erase(expected.begin());
    if (expected[0] & 0x80) expected.insert(expected.begin(), 0);
    EXPECT_EQ(expected, Bytes(got.begin() + 2, got.end()));
}

TEST_F(X509, ValidityAndKeyUsage) {
    struct Row {
        uint16_t y, m, d;
        const char* notBefore;
        const char* notAfter;
        uint8_t tag;
    };
    const Row rows[] = {
        {2024, 2, 29, "20240229120000Z", "20540301120000Z", DER_TAG_GENERALIZED_TIME},
        {2019, 6, 1, "190601120000Z", "490601120000Z", DER_TAG_UTC_TIME},
        {2020, 2, 29, "20200229120000Z", "20500301120000Z", DER_TAG_GENERALIZED_TIME},
        {2016, 2, 29, "160229120000Z", "460301120000Z", DER_TAG_UTC_TIME},
    };
    for (const Row& r : rows) {
        DateRecord now{};
        now.year = r.y, now.month = r.m, now.day = r.d, now.hour = 12;
        DerNode* v = nullptr;
        ASSERT_EQ(RESULT_OK, x509_internal::BuildValidity(now, &v));
        EXPECT_EQ(r.tag, v->firstChild->tag);
        EXPECT_EQ(
            std::string(r.notBefore),
            std::string(reinterpret_cast<char*>(v->firstChild->content), v->firstChild->length));
        EXPECT_EQ(std::string(r.notAfter),
                  std::string(reinterpret_cast<char*>(v->firstChild->next->content),
                              v->firstChild->next->length));
        DerNodeFree(v);
    }
    const struct {
        uint32_t type;
        const char* hex;
    } usage[] = {
        {1, "03020338"}, {2, "030204C0"}, {3, "030203F8"}, {7, "030200F8"}, {0, "030200F8"}};
    for (const auto& u : usage)
        EXPECT_EQ(FromHex(u.hex), Bytes(x509_internal::KeyUsageFor(u.type),
                                        x509_internal::KeyUsageFor(u.type) + 4));
}

TEST_F(X509, TimeText) {
    struct Row {
        const char* what;
        const char* der;
        ResultCode rc;
        const char* text;
    };
    const Row rows[] = {
        {"UTC 49 is 2049", "170D3439313233313233353935395A", RESULT_OK, "20491231235959"},
        {"UTC 50 is 1950", "170D3530303130313030303030305A", RESULT_OK, "19500101000000"},
        {"UTC without seconds", "170B343931323331323335395A", RESULT_OK, "20491231235900"},
        {"generalized", "180F32303530303130313030303030305A", RESULT_OK, "20500101000000"},
        {"generalized with fraction", "181132303530303130313030303030302E355A", RESULT_BAD_DATA,
         ""},
        {"UTC with offset", "17113439313233313233353935392B30313030", RESULT_BAD_DATA, ""},
        {"UTC without Z", "170D34393132333132333539353030", RESULT_BAD_DATA, ""},
        {"letters", "170D34393132333132333539355A5A", RESULT_BAD_DATA, ""},
        {"not a time", "0403414243", RESULT_BAD_DATA, ""},
    };
    for (const Row& r : rows) {
        const Bytes der = FromHex(r.der);
        DerNode* n = nullptr;
        ASSERT_EQ(RESULT_OK, DerDecode(der.data(), uint32_t(der.size()), &n)) << r.what;
        char out[20];
        uint32_t size = sizeof out;
        EXPECT_EQ(r.rc, DerTimeToText(n, 0, out, &size)) << r.what;
        if (r.rc == RESULT_OK) {
            EXPECT_STREQ(r.text, out) << r.what;
            EXPECT_EQ(15u, size);
        }
        size = 14;
        if (r.rc == RESULT_OK) EXPECT_EQ(RESULT_BUFFER_TOO_SMALL, DerTimeToText(n, 0, out, &size));
        DerNodeFree(n);
    }
}

TEST_F(X509, QueriesAndSmallReaders) {
    const Bytes cert = Issue(p256_, p256_, 1);
    uint8_t out[32];
    uint32_t size = sizeof out;
    ASSERT_EQ(RESULT_OK, CertQueryInfo(cert.data(), uint32_t(cert.size()),
                                       CERT_QUERY_SIGNATURE_KEY_TYPE, out, &size));
    EXPECT_EQ(4u, size);
    EXPECT_EQ(KEY_ECDSA, uint32_t(out[0]) | uint32_t(out[1]) << 8);
    size = sizeof out;
    ASSERT_EQ(RESULT_OK,
              CertQueryInfo(cert.data(), uint32_t(cert.size()), CERT_QUERY_NOT_AFTER, out, &size));
    EXPECT_EQ(15u, size);
    EXPECT_EQ(RESULT_INVALID_ARGUMENT,
              CertQueryInfo(cert.data(), uint32_t(cert.size()), 3, out, &size));
    EXPECT_NE(RESULT_OK, CertQueryInfo(cert.data(), 40, CERT_QUERY_NOT_AFTER, out, &size))
        << "a length shorter than the certificate is not read past";

    const Bytes serial = FromHex("020300ABCD");
    size = 1;
    EXPECT_EQ(RESULT_BUFFER_TOO_SMALL, CertSerialNumberBytes(serial.data(), 5, out, &size));
    EXPECT_EQ(3u, size);
    EXPECT_EQ(RESULT_OK, CertSerialNumberBytes(serial.data(), 5, out, &size));
    EXPECT_EQ(FromHex("00ABCD"), Bytes(out, out + 3));
    const Bytes empty = FromHex("0200");
    EXPECT_EQ(RESULT_BAD_DATA, CertSerialNumberBytes(empty.data(), 2, out, &size));
    EXPECT_EQ(RESULT_BAD_DATA, CertSerialNumberBytes(serial.data(), 4, out, &size));

    const Bytes validity = FromHex("3000");
    char text[16];
    uint32_t textSize = sizeof text;
    EXPECT_EQ(RESULT_BAD_DATA,
              CertValidityText(validity.data(), 2, text, &textSize, nullptr, nullptr));
}

TEST_F(X509, IssuerState) {
    uint8_t out[4096];
    uint32_t size = sizeof out;
    // Nothing set yet (this test runs first in its process or after a
    // refusal; the refusals below never store an issuer).
    struct Row {
        const char* what;
        const KeyBlob* key;
        const char* text;
        uint32_t length;
    };
    KeyBlob publicOnly = *rsa_;
    std::memset(publicOnly.body.rsa.d, 0, sizeof publicOnly.body.rsa.d);
    const std::string tooLong = "CN=" + std::string(253, 'a');
    const Row refused[] = {
        {"length shorter than the text", rsa_, "CN=Issuer", 4},
        {"empty text", rsa_, "", 0},
        {"256 characters", rsa_, tooLong.c_str(), uint32_t(tooLong.size())},
        {"no usable name", rsa_, "nothing here", 12},
        {"public key only", &publicOnly, "CN=Issuer", 9},
        {"null key", nullptr, "CN=Issuer", 9},
        {"null text", rsa_, nullptr, 9},
    };
    for (const Row& r : refused)
        EXPECT_EQ(RESULT_INVALID_ARGUMENT, CertSetIssuer(r.key, r.text, r.length)) << r.what;
    EXPECT_EQ(RESULT_NO_ISSUER, CertIssue(p256_, "CN=Subject", nullptr, 1, out, &size));

    ASSERT_EQ(RESULT_OK, CertSetIssuer(rsa_, "CN=Issuer,O=Test", 100));
    size = 16;
    EXPECT_EQ(RESULT_BUFFER_TOO_SMALL, CertIssue(p256_, "CN=Subject", nullptr, 1, out, &size));
    EXPECT_GT(size, 16u);
    size = sizeof out;
    ASSERT_EQ(RESULT_OK, CertIssue(p256_, "CN=Subject", nullptr, 1, out, &size));
    CertInfo info{};
    ASSERT_EQ(RESULT_OK, CertParse(out, size, rsa_, 1, &info));
    char name[64];
    uint32_t nameSize = sizeof name;
    ASSERT_EQ(RESULT_OK, DnDerToText(info.issuer, info.issuerLength, name, &nameSize));
    EXPECT_STREQ("CN=Issuer,O=Test", name);
    // A refused set keeps the issuer that was stored.
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, CertSetIssuer(rsa_, "CN=Other", 3));
    size = sizeof out;
    EXPECT_EQ(RESULT_OK, CertIssue(p256_, "CN=Subject", nullptr, 1, out, &size));
}

TEST_F(X509, IssueFromIssuerCertificate) {
    const Bytes ca = Issue(sm2_, sm2_, 3);
    const Bytes subject = Name("CN=Leaf");
    uint8_t out[4096];
    uint32_t size = sizeof out;
    ASSERT_EQ(RESULT_OK,
              CertIssueFromIssuerCert(sm2_, ca.data(), uint32_t(ca.size()), p256_, subject.data(),
                                      uint32_t(subject.size()), 2, out, &size));
    CertInfo leaf{}, root{};
    ASSERT_EQ(RESULT_OK, CertParse(out, size, sm2_, 1, &leaf));
    ASSERT_EQ(RESULT_OK, CertParse(ca.data(), uint32_t(ca.size()), nullptr, 1, &root));
    ASSERT_EQ(root.subjectLength, leaf.issuerLength);
    EXPECT_EQ(0, std::memcmp(root.subject, leaf.issuer, leaf.issuerLength));
    KeyBlob bad{};
    bad.keyType = KEY_ECDSA;
    size = sizeof out;
    EXPECT_EQ(RESULT_INVALID_ARGUMENT,
              CertBuildTbs(&bad, subject.data(), uint32_t(subject.size()), p256_, subject.data(),
                           uint32_t(subject.size()), 1, out, &size));
}

} // namespace
