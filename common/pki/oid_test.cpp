#include "common/pki/oid.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <openssl/ec.h>

#include "common/crypto/cipher.h"
#include "common/crypto/digest.h"
#include "common/crypto/digest_test_support.h"
#include "common/crypto/ec.h"
#include "tests/support/test_support.h"

namespace {

DerNode* Decode(const Bytes& b) {
    DerNode* n = nullptr;
    EXPECT_EQ(RESULT_OK, DerDecode(b.data(), uint32_t(b.size()), &n));
    return n;
}

DerNode* OidNode(const char* text) {
    DerNode* n = nullptr;
    EXPECT_EQ(RESULT_OK, DerNewOid(text, &n)) << text;
    return n;
}

TEST(OidText, RoundTrips) {
    struct Row {
        const char* text;
        const char* der;
    };
    const Row rows[] = {
        {"1.2.840.113549.1.1.11", "06092A864886F70D01010B"},
        {"2.5.4.3", "0603550403"},
        {"0.9.2342.19200300.100.1.25", "060A0992268993F22C640119"},
        {"1.3.132.0.34", "06052B81040022"},
        // First arc 2 with a second arc of 40 or more takes a multi-octet first subidentifier.
        {"2.999.3", "0603883703"},
        {"2.40", "060178"},
        {"1.39", "06014F"},
        {"1.2.4294967295", "06062A8FFFFFFF7F"},
        {"0.0", "060100"},
    };
    for (const Row& r : rows) {
        uint8_t der[OID_DER_MAX_SIZE];
        uint32_t size = 0;
        ASSERT_EQ(RESULT_OK, OidTextToDer(r.text, der, &size)) << r.text;
        EXPECT_EQ(FromHex(r.der), Bytes(der, der + size)) << r.text;
        char text[OID_TEXT_SIZE];
        ASSERT_EQ(RESULT_OK, OidDerToText(der, size, text, sizeof text)) << r.text;
        EXPECT_STREQ(r.text, text);
    }
}

TEST(OidText, BadTextIsRefused) {
    const char* rows[] = {
        "1",              // one arc
        "",               // none
        "3.1",            // first arc above 2
        "1.40",           // second arc too big under 1
        "0.40",           // and under 0
        "1.2.4294967296", // arc above 32 bits
        "1..2",           // empty arc
        "1.2.",           // trailing dot
        "1.2.x",          // not a number
        "1.2.840.113549.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1.1", // 64 characters
        "2.4294967295.4294967295.4294967295.4294967295.4294967295.4294967", // too long DER
    };
    for (const char* t : rows) {
        uint8_t der[OID_DER_MAX_SIZE + 8];
        std::memset(der, kSentinel, sizeof der);
        uint32_t size = 77;
        EXPECT_EQ(RESULT_BAD_DATA, OidTextToDer(t, der, &size)) << t;
        EXPECT_EQ(77u, size) << t;
        EXPECT_TRUE(AllEqual(der, sizeof der, kSentinel)) << t;
    }
}

TEST(OidText, HostileContentIsRefused) {
    struct Row {
        const char* what;
        const char* der;
        ResultCode rc;
    };
    const Row rows[] = {
        {"last arc cut off", "06032A8686", RESULT_BAD_DATA},
        {"only a continuation octet", "060186", RESULT_BAD_DATA},
        {"arc above 32 bits", "06062A9080808000", RESULT_BAD_DATA},
        {"empty content", "0600", RESULT_BAD_DATA},
        {"length past the input", "06052A8648", RESULT_BAD_DATA},
        {"long-form length", "06810103", RESULT_BAD_DATA},
        {"not an OID", "04012A", RESULT_BAD_DATA},
    };
    for (const Row& r : rows) {
        const Bytes der = FromHex(r.der);
        char text[OID_TEXT_SIZE];
        EXPECT_EQ(r.rc, OidDerToText(der.data(), uint32_t(der.size()), text, sizeof text))
            << r.what;
    }
    // A text that does not fit is cut and said so.
    const Bytes der = FromHex("06092A864886F70D01010B");
    char small[8];
    EXPECT_EQ(RESULT_BUFFER_TOO_SMALL, OidDerToText(der.data(), 11, small, sizeof small));
    EXPECT_STREQ("1.2.840", small);
}

TEST(OidTable, RowsAgreeWithTheConverter) {
    int rows = 0;
    bool sawRsa = false, sawSm2 = false;
    for (const OidTableRow* r = OidTable; r->name[0]; ++r, ++rows) {
        uint8_t der[OID_DER_MAX_SIZE];
        uint32_t size = 0;
        ASSERT_EQ(RESULT_OK, OidTextToDer(r->text, der, &size)) << r->name;
        EXPECT_EQ(0, std::memcmp(der, r->der, size)) << r->name;
        sawRsa |= std::strcmp(r->name, "RSA") == 0 && std::strcmp(r->text, "1.2.840.113549") == 0;
        sawSm2 |= std::strcmp(r->name, "SM2_SM3") == 0;
    }
    EXPECT_EQ(150, rows);
    EXPECT_TRUE(sawRsa);
    EXPECT_TRUE(sawSm2);
}

TEST(OidTable, DumpWritesOneLinePerRow) {
    const std::string path = testing::TempDir() + "oid_dump.txt";
    ASSERT_EQ(RESULT_OK, OidTableDump(path.c_str()));
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, f);
    char line[300];
    ASSERT_NE(nullptr, std::fgets(line, sizeof line, f));
    EXPECT_EQ(0, std::strncmp(line, "{\"RSA\",", 7));
    EXPECT_EQ(0, std::strncmp(line + 48, "\"1.2.840.113549\",", 17));
    EXPECT_EQ(0, std::strncmp(line + 96, "\"\\x06\\x06\\x2A\\x86\\x48\\x86\\xF7\\x0D\"},", 36));
    int lines = 1;
    while (std::fgets(line, sizeof line, f))
        ++lines;
    std::fclose(f);
    std::remove(path.c_str());
    EXPECT_EQ(150, lines);
}

TEST(OidLookups, KeyAndHash) {
    struct Row {
        const char* oid;
        uint32_t key, hash;
    };
    const Row rows[] = {
        {"1.2.840.113549.1.1.1", KEY_RSA, 0},
        {"1.2.840.113549.1.1.11", KEY_RSA, HASH_SHA256},
        {"1.2.156.10197.1.501", KEY_SM2, HASH_SM3},
        {"1.2.156.10197.1.301.3", KEY_SM2, 0},
        {"2.16.840.1.101.3.4.2.3", 0, HASH_SHA512},
        {"1.3.132.0.35", KEY_ECC_P521, 0},
        {"1.2.840.10045.4.3.3", KEY_ECDSA, HASH_SHA384},
        {"1.3.6.1.4.1.4929.1.7", CIPHER_DES3_3KEY, 0},
    };
    for (const Row& r : rows) {
        DerNode* n = OidNode(r.oid);
        uint32_t key = 99, hash = 99;
        EXPECT_EQ(RESULT_OK, OidGetKeyAndHash(n, &key, &hash)) << r.oid;
        EXPECT_EQ(r.key, key) << r.oid;
        EXPECT_EQ(r.hash, hash) << r.oid;
        DerNodeFree(n);
    }
    DerNode* n = OidNode("1.2.840.10045.4.3");
    uint32_t key = 99, hash = 99;
    EXPECT_EQ(RESULT_BAD_DATA, OidGetKeyAndHash(n, &key, &hash));
    EXPECT_EQ(99u, key);
    DerNodeFree(n);
    EXPECT_EQ(RESULT_BAD_DATA, OidGetKeyAndHash(nullptr, &key, &hash));
}

TEST(OidLookups, AlgorithmIdentifiers) {
    struct Row {
        const char* what;
        const char* der;
        ResultCode rc;
        uint32_t key, hash;
    };
    const Row rows[] = {
        {"EC key on P-256", "301306072A8648CE3D020106082A8648CE3D030107", RESULT_OK, KEY_ECC_P256,
         0},
        {"EC key on the SM2 curve", "301306072A8648CE3D020106082A811CCF5501822D", RESULT_OK,
         KEY_SM2, 0},
        {"ecdsa-with-SHA256 alone", "300A06082A8648CE3D040302", RESULT_OK, KEY_ECDSA, HASH_SHA256},
        {"EC key with explicit parameters", "300B06072A8648CE3D02013000", RESULT_OK, KEY_ECDSA, 0},
        {"RSA with NULL", "300D06092A864886F70D0101010500", RESULT_OK, KEY_RSA, 0},
        {"EC key on an unknown curve", "301006072A8648CE3D020106052B81040099", RESULT_BAD_DATA, 0,
         0},
        {"empty SEQUENCE", "3000", RESULT_BAD_DATA, 0, 0},
        {"not a SEQUENCE", "3100", RESULT_BAD_DATA, 0, 0},
    };
    for (const Row& r : rows) {
        DerNode* n = Decode(FromHex(r.der));
        ASSERT_NE(nullptr, n) << r.what;
        uint32_t key = 0, hash = 0;
        EXPECT_EQ(r.rc, DerAlgIdKeyType(n, &key, &hash)) << r.what;
        if (r.rc == RESULT_OK) {
            EXPECT_EQ(r.key, key) << r.what;
            EXPECT_EQ(r.hash, hash) << r.what;
        }
        DerNodeFree(n);
    }
}

TEST(OidLookups, CipherParams) {
    struct Row {
        const char* oid;
        ResultCode rc;
        uint32_t hash, cipher, cbc;
    };
    const Row rows[] = {
        {"2.16.840.1.101.3.4.1.41", RESULT_OK, 0, CIPHER_AES256, 0},
        {"2.16.840.1.101.3.4.1.2", RESULT_OK, 0, CIPHER_AES128, 1},
        {"1.2.840.113549.1.12.1.3", RESULT_OK, HASH_SHA1, CIPHER_DES3_3KEY, 1},
        {"1.2.840.113549.1.5.3", RESULT_OK, HASH_MD5, CIPHER_DES, 1},
        {"1.3.14.3.2.6", RESULT_OK, 0, CIPHER_DES, 0},
        {"1.2.3.4", RESULT_BAD_DATA, 7, 7, 1},
    };
    for (const Row& r : rows) {
        DerNode* n = OidNode(r.oid);
        uint32_t hash = 7, cipher = 7, cbc = 5;
        EXPECT_EQ(r.rc, OidToCipherParams(n, &hash, &cipher, &cbc)) << r.oid;
        EXPECT_EQ(r.hash, hash) << r.oid;
        EXPECT_EQ(r.cipher, cipher) << r.oid;
        EXPECT_EQ(r.cbc, cbc) << r.oid;
        DerNodeFree(n);
    }
}

} // namespace
