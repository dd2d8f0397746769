#include "common/pki/sigenc.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <openssl/ec.h>

#include "common/base/core.h"
#include "common/crypto/digest.h"
#include "common/crypto/digest_test_support.h"
#include "common/crypto/ec.h"
#include "common/pki/oid.h"
#include "tests/support/test_support.h"

namespace {

class SigEnc : public testing::Test {
protected:
    // The curve sizes come from the curve cache.
    static void SetUpTestSuite() { ASSERT_EQ(RESULT_OK, LibInitialize()); }
    static void TearDownTestSuite() { LibUninitialize(); }
};

Bytes Hexes(std::initializer_list<const char*> parts) {
    std::string s;
    for (const char* p : parts)
        s += p;
    return FromHex(s);
}

TEST_F(SigEnc, EncodeDer) {
    struct Row {
        const char* what;
        Bytes raw;
        const char* der;
    };
    const Row rows[] = {
        {"small halves", FromHex("0102"), "3006020101020102"},
        {"top bit gains 00, leading zeros go", FromHex("80FF0001"), "300802030080FF020101"},
        {"zero halves", FromHex("0000"), "3006020100020100"},
    };
    for (const Row& r : rows) {
        uint32_t size = 0;
        ASSERT_EQ(RESULT_OK, EcSigEncodeDer(r.raw.data(), uint32_t(r.raw.size()), nullptr, &size));
        Bytes out(size);
        ASSERT_EQ(RESULT_OK,
                  EcSigRawToDer(r.raw.data(), uint32_t(r.raw.size()), out.data(), &size));
        EXPECT_EQ(FromHex(r.der), out) << r.what;
    }
    // A P-521 signature needs a long-form SEQUENCE length.
    Bytes p521(132, 0xFF);
    uint32_t size = 0;
    ASSERT_EQ(RESULT_OK, EcSigEncodeDer(p521.data(), 132, nullptr, &size));
    EXPECT_EQ(3u + 2 * (2 + 67), size);
    const Bytes odd = FromHex("010203");
    EXPECT_EQ(RESULT_BAD_DATA, EcSigEncodeDer(odd.data(), 3, nullptr, &size));
    EXPECT_EQ(RESULT_BAD_DATA, EcSigEncodeDer(nullptr, 2, nullptr, &size));
    const Bytes huge(EC_SIG_MAX_RAW + 2, 1);
    EXPECT_EQ(RESULT_BAD_DATA, EcSigEncodeDer(huge.data(), uint32_t(huge.size()), nullptr, &size));
}

TEST_F(SigEnc, DecodeDer) {
    const std::string r33 = "0221"
                            "00" +
                            std::string(64, 'A');
    const std::string s31 = "021F" + std::string(62, 'B');
    struct Row {
        const char* what;
        Bytes der;
        ResultCode rc;
        uint32_t size;
    };
    const Row rows[] = {
        {"r of 33 with its zero, s of 31", Hexes({"3044", r33.c_str(), s31.c_str()}), RESULT_OK,
         64},
        {"trailing byte", FromHex("300602010102010200"), RESULT_BAD_DATA, 0},
        {"third element", FromHex("3009020101020102020103"), RESULT_BAD_DATA, 0},
        {"empty INTEGER", FromHex("30050200020101"), RESULT_BAD_DATA, 0},
        {"not a SEQUENCE", FromHex("3106020101020102"), RESULT_BAD_DATA, 0},
        {"OCTET STRING inside", FromHex("3006040101020102"), RESULT_BAD_DATA, 0},
        {"INTEGER past its SEQUENCE", FromHex("3005020101020202"), RESULT_BAD_DATA, 0},
    };
    for (const Row& r : rows) {
        uint8_t out[600];
        uint32_t size = sizeof out;
        EXPECT_EQ(r.rc, EcSigDecodeDer(r.der.data(), uint32_t(r.der.size()), out, &size)) << r.what;
        if (r.rc == RESULT_OK) EXPECT_EQ(r.size, size) << r.what;
    }
    // s is left-padded to r's length; with halves of 66 the result is 132 bytes.
    const Bytes der = Hexes({"3044", r33.c_str(), s31.c_str()});
    uint8_t out[200];
    uint32_t size = sizeof out;
    ASSERT_EQ(RESULT_OK, EcSigDecodeDer(der.data(), uint32_t(der.size()), out, &size));
    EXPECT_EQ(0xAA, out[0]);
    EXPECT_EQ(0x00, out[32]);
    EXPECT_EQ(0xBB, out[33]);
    size = sizeof out;
    ASSERT_EQ(RESULT_OK, EcSigDerToFixed(der.data(), uint32_t(der.size()), 66, out, &size));
    EXPECT_EQ(132u, size);
    EXPECT_EQ(0x00, out[33]);
    EXPECT_EQ(0xAA, out[34]);
    size = sizeof out;
    EXPECT_EQ(RESULT_BAD_DATA, EcSigDerToFixed(der.data(), uint32_t(der.size()), 16, out, &size));

    // Halves above 256 bytes: with a leading zero they fit, without they are refused.
    const std::string big = "0282010100" + std::string(512, '1');
    const std::string bigNoZero = "0282010111" + std::string(512, '1');
    const Bytes ok = Hexes({"30820108", big.c_str(), "020101"});
    size = 0;
    EXPECT_EQ(RESULT_OK, EcSigDecodeDer(ok.data(), uint32_t(ok.size()), nullptr, &size));
    EXPECT_EQ(512u, size);
    const Bytes bad = Hexes({"30820108", bigNoZero.c_str(), "020101"});
    EXPECT_EQ(RESULT_BAD_DATA, EcSigDecodeDer(bad.data(), uint32_t(bad.size()), nullptr, &size));
}

TEST_F(SigEnc, PadHalves) {
    const Bytes raw = FromHex("0102");
    uint8_t out[8];
    std::memset(out, kSentinel, sizeof out);
    uint32_t size = sizeof out;
    ASSERT_EQ(RESULT_OK, EcSigPadHalves(3, raw.data(), 2, out, &size));
    EXPECT_EQ(FromHex("000001000002"), Bytes(out, out + size));
    EXPECT_EQ(kSentinel, out[6]);
    size = 5;
    EXPECT_EQ(RESULT_BUFFER_TOO_SMALL, EcSigPadHalves(3, raw.data(), 2, out, &size));
    EXPECT_EQ(6u, size);
    EXPECT_EQ(RESULT_BAD_DATA, EcSigPadHalves(1, FromHex("01020304").data(), 4, out, &size));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, EcSigPadHalves(0, raw.data(), 2, out, &size));
}

TEST_F(SigEnc, SignatureValues) {
    struct Row {
        const char* what;
        const char* bits;
        uint32_t keyType;
        ResultCode rc;
        uint32_t size;
    };
    const Row rows[] = {
        {"RSA as stored", "030400AABBCC", KEY_RSA, RESULT_OK, 3},
        {"P-256 to 32-byte halves", "0309003006020101020102", KEY_ECC_P256, RESULT_OK, 64},
        {"P-384 to 48-byte halves", "0309003006020101020102", KEY_ECC_P384, RESULT_OK, 96},
        {"SM2 to 32-byte halves", "0309003006020101020102", KEY_SM2, RESULT_OK, 64},
        {"unknown curve: as decoded", "0309003006020101020102", KEY_ECDSA, RESULT_OK, 2},
        {"EC value that is no SEQUENCE", "030400AABBCC", KEY_ECC_P256, RESULT_BAD_DATA, 0},
        {"not a BIT STRING", "0403AABBCC", KEY_RSA, RESULT_BAD_DATA, 0},
    };
    for (const Row& r : rows) {
        const Bytes der = FromHex(r.bits);
        DerNode* n = nullptr;
        ASSERT_EQ(RESULT_OK, DerDecode(der.data(), uint32_t(der.size()), &n)) << r.what;
        uint8_t out[600];
        uint32_t size = sizeof out;
        EXPECT_EQ(r.rc, DerSignatureValueToRaw(n, r.keyType, out, &size)) << r.what;
        if (r.rc == RESULT_OK) EXPECT_EQ(r.size, size) << r.what;
        DerNodeFree(n);
    }
}

TEST_F(SigEnc, KeyUsageMask) {
    auto ext = [](const std::string& inner) {
        return "A3" +
               [&] {
                   char b[8];
                   std::snprintf(b, sizeof b, "%02X", unsigned(inner.size() / 2 + 2));
                   return std::string(b);
               }() +
               "30" +
               [&] {
                   char b[8];
                   std::snprintf(b, sizeof b, "%02X", unsigned(inner.size() / 2));
                   return std::string(b);
               }() +
               inner;
    };
    struct Row {
        const char* what;
        std::string der;
        ResultCode rc;
        uint16_t mask;
    };
    const Row rows[] = {
        {"bit 2 alone", ext("300B0603551D0F040403020520"), RESULT_OK, 0x0004},
        {"digitalSignature and keyEncipherment", ext("300B0603551D0F0404030205A0"), RESULT_OK,
         0x0005},
        {"two bytes", ext("300C0603551D0F04050303078080"), RESULT_OK, 0x0101},
        {"critical flag", ext("300E0603551D0F0101FF0404030205A0"), RESULT_OK, 0x0005},
        {"after another extension",
         ext("30090603551D1304023000"
             "300B0603551D0F040403020780"),
         RESULT_OK, 0x0001},
        {"no keyUsage", ext("30090603551D1304023000"), RESULT_OK, 0x7777},
        {"three bytes", ext("300D0603551D0F0406030400808080"), RESULT_BUFFER_TOO_SMALL, 0x7777},
        {"four elements", ext("30110603551D0F0101FF0101FF0404030205A0"), RESULT_BUFFER_TOO_SMALL,
         0x7777},
        {"second element not BOOLEAN", ext("300E0603551D0F0201010404030205A0"), RESULT_BAD_DATA,
         0x7777},
        {"empty [3]", "A300", RESULT_OK, 0x7777},
        {"empty extensions SEQUENCE", "A3023000", RESULT_BAD_DATA, 0x7777},
        {"wrong outer tag", "A2023000", RESULT_BAD_DATA, 0x7777},
    };
    for (const Row& r : rows) {
        const Bytes der = FromHex(r.der);
        DerNode* n = nullptr;
        ASSERT_EQ(RESULT_OK, DerDecode(der.data(), uint32_t(der.size()), &n)) << r.what;
        uint16_t mask = 0x7777;
        EXPECT_EQ(r.rc, DerKeyUsageToMask(n, &mask)) << r.what;
        if (r.rc == RESULT_OK) EXPECT_EQ(r.mask, mask) << r.what;
        DerNodeFree(n);
    }
}

TEST_F(SigEnc, AlgorithmOids) {
    struct Row {
        uint32_t key, hash;
        ResultCode rc;
        const char* oid;
    };
    const Row rows[] = {
        {KEY_RSA, 0, RESULT_OK, "1.2.840.113549.1.1.1"},
        {KEY_RSA, HASH_SM3, RESULT_OK, "1.2.156.10197.1.504"},
        {KEY_SM2, 0, RESULT_OK, "1.2.156.10197.1.301.1"},
        {KEY_SM2, HASH_SM3, RESULT_OK, "1.2.156.10197.1.501"},
        {KEY_ECC_P384, HASH_SHA384, RESULT_OK, "1.2.840.10045.4.3.3"},
        {KEY_ECC_P256, 0, RESULT_OK, "1.2.840.10045.4.3"},
        {0, HASH_SHA256, RESULT_OK, "2.16.840.1.101.3.4.2.1"},
        {KEY_ECDSA, HASH_SHA1, RESULT_OK, "1.3.14.3.2.26"},
        {0, HASH_SM3, RESULT_OK, "1.2.156.10197.1.401"},
        {0, HASH_MD5, RESULT_OK, "1.2.840.113549.2.5"},
        {KEY_RSA, HASH_RIPEMD160, RESULT_INVALID_ARGUMENT, ""},
        {KEY_SM2, HASH_SHA256, RESULT_INVALID_ARGUMENT, ""},
        {0, HASH_RIPEMD160, RESULT_NOT_FOUND, ""},
    };
    for (const Row& r : rows) {
        char out[64] = "untouched";
        EXPECT_EQ(r.rc, CertSigAlgOid(r.key, r.hash, out, sizeof out)) << r.key << "/" << r.hash;
        if (r.rc == RESULT_OK) EXPECT_STREQ(r.oid, out);
    }
    char small[8];
    ASSERT_EQ(RESULT_OK, CertSigAlgOid(KEY_RSA, 0, small, sizeof small));
    EXPECT_STREQ("1.2.840", small);
}

} // namespace
