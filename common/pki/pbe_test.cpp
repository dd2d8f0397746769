#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>

#include "common/base/core.h"
#include "common/crypto/cipher.h"
#include "common/crypto/digest.h"
#include "common/crypto/digest_test_support.h"
#include "common/pki/der.h"
#include "common/pki/oid.h"
#include "common/pki/pfx.h"
#include "common/pki/pfx_test_support.h"

namespace {

using pfxtest::Tlv;

Bytes Seq(std::initializer_list<Bytes> parts) { return Tlv(0x30, pfxtest::Join(parts)); }
Bytes Oid(const char* dotted) {
    uint8_t der[OID_DER_MAX_SIZE];
    uint32_t size = 0;
    EXPECT_EQ(RESULT_OK, OidTextToDer(dotted, der, &size));
    return Bytes(der, der + size);
}
Bytes Int(uint32_t v) {
    Bytes c;
    for (int s = 24; s >= 0; s -= 8)
        if (!c.empty() || (v >> s) & 0xFF || s == 0) c.push_back(uint8_t(v >> s));
    if (c[0] & 0x80) c.insert(c.begin(), 0);
    return Tlv(0x02, c);
}

struct Tree {
    DerNode* root = nullptr;
    explicit Tree(const Bytes& der) {
        EXPECT_EQ(RESULT_OK, DerDecode(der.data(), uint32_t(der.size()), &root));
    }
    ~Tree() { DerNodeFree(root); }
};

class Pbe : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(RESULT_OK, LibInitialize()); }
    static void TearDownTestSuite() { LibUninitialize(); }
};

// RFC 7292 appendix B derivations, as OpenSSL's own KDF tests list them.
TEST_F(Pbe, Pkcs12KdfMatchesPublishedVectors) {
    struct Row {
        const char* password;
        const char* salt;
        uint32_t id;
        int32_t iterations;
        const char* expected;
    } rows[] = {
        {"smeg", "0A58CF64530D823F", 1, 1, "8AAAE6297B6CB04642AB5B077851284EB7128F1A2A7FBCA3"},
        {"smeg", "0A58CF64530D823F", 2, 1, "79993DFE048D3B76"},
        {"smeg", "3D83C0E4546AC140", 3, 1, "8D967D88F6CAA9D714800AB3D48051D63F73A312"},
        {"queeg", "05DEC959ACFF72F7", 1, 1000, "ED2034E36328830FF09DF1E1A07DD357185DAC0D4F9EB3D4"},
        {"queeg", "05DEC959ACFF72F7", 2, 1000, "11DEDAD7758D4860"},
        {"queeg", "1682C0FC5B3F7EC5", 3, 1000, "022DB40D747DA404972B3144296BA4B80A96B1F3"},
    };
    for (const Row& r : rows) {
        const Bytes salt = FromHex(r.salt), expected = FromHex(r.expected);
        Bytes out(expected.size());
        ASSERT_EQ(RESULT_OK, Pkcs12Kdf(r.password, uint32_t(std::strlen(r.password)), salt.data(),
                                       uint32_t(salt.size()), r.id, r.iterations, HASH_SHA1,
                                       out.data(), uint32_t(out.size())))
            << r.password << " id " << r.id;
        EXPECT_EQ(expected, out) << r.password << " id " << r.id;
    }
}

// Lengths that cross the v-byte blocks of I, and hashes with 128-byte blocks,
// against OpenSSL's PKCS12_key_gen_asc.
TEST_F(Pbe, Pkcs12KdfAgreesWithOpenSslAcrossBlocks) {
    struct Row {
        const char* password;
        uint32_t hashId;
        const EVP_MD* md;
        uint32_t length;
    } rows[] = {
        {"abcd", HASH_SHA1, EVP_sha1(), 60},                                     // P of 10 bytes
        {"0123456789012345678901234567890123456789", HASH_SHA1, EVP_sha1(), 41}, // P of 82 bytes
        {"pw", HASH_SHA256, EVP_sha256(), 70},
        {"pw", HASH_SHA512, EVP_sha512(), 130},
        {"", HASH_SHA256, EVP_sha256(), 32},
    };
    const uint8_t salt[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (const Row& r : rows) {
        Bytes ours(r.length), theirs(r.length);
        const uint32_t n = uint32_t(std::strlen(r.password));
        ASSERT_EQ(RESULT_OK, Pkcs12Kdf(r.password, n, salt, sizeof salt, 1, 3, r.hashId,
                                       ours.data(), r.length));
        // OpenSSL's ASCII form of an empty password is the terminator alone;
        // ours is no bytes at all, which is its null password.
        const int ok =
            n == 0 ? PKCS12_key_gen_uni(nullptr, 0, const_cast<uint8_t*>(salt), sizeof salt, 1, 3,
                                        int(r.length), theirs.data(), r.md)
                   : PKCS12_key_gen_asc(r.password, int(n), const_cast<uint8_t*>(salt), sizeof salt,
                                        1, 3, int(r.length), theirs.data(), r.md);
        ASSERT_EQ(1, ok);
        EXPECT_EQ(theirs, ours) << r.password;
    }
}

TEST_F(Pbe, PasswordBmpIsTwoBytesPerCharacterAndTerminator) {
    uint8_t* bmp = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(RESULT_OK, Pkcs12PasswordBmp("ab", -1, &bmp, &n));
    EXPECT_EQ(FromHex("006100620000"), Bytes(bmp, bmp + n));
    MemFree(&bmp);
}

TEST_F(Pbe, Pbkdf2MatchesRfc6070) {
    struct Row {
        const char* password;
        const char* salt;
        int32_t iterations;
        const char* expected;
    } rows[] = {
        {"password", "salt", 1, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
        {"password", "salt", 2, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
        {"password", "salt", 4096, "4b007901b765489abead49d926f721d065a429c1"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
    };
    for (const Row& r : rows) {
        const Bytes expected = FromHex(r.expected);
        Bytes out(expected.size());
        ASSERT_EQ(RESULT_OK, Pbkdf2(r.password, reinterpret_cast<const uint8_t*>(r.salt),
                                    uint32_t(std::strlen(r.salt)), r.iterations, HASH_SHA1,
                                    uint32_t(out.size()), out.data()));
        EXPECT_EQ(expected, out) << r.iterations;
    }
}

TEST_F(Pbe, Pbkdf2AgreesWithOpenSslForEveryPrf) {
    struct Row {
        uint32_t hashId;
        const EVP_MD* md;
    } rows[] = {{HASH_MD5, EVP_md5()},
                {HASH_SHA1, EVP_sha1()},
                {HASH_SHA256, EVP_sha256()},
                {HASH_SHA384, EVP_sha384()},
                {HASH_SHA512, EVP_sha512()}};
    const uint8_t salt[] = "NaCl and more";
    // A password longer than the hash block is hashed first.
    const std::string longPassword(200, 'k');
    for (const Row& r : rows) {
        for (const std::string& password : {std::string("pass"), longPassword}) {
            Bytes ours(100), theirs(100);
            ASSERT_EQ(RESULT_OK, Pbkdf2(password.c_str(), salt, 13, 7, r.hashId, 100, ours.data()));
            ASSERT_EQ(1, PKCS5_PBKDF2_HMAC(password.c_str(), int(password.size()), salt, 13, 7,
                                           r.md, 100, theirs.data()));
            EXPECT_EQ(theirs, ours) << std::hex << r.hashId;
        }
    }
}

// A crafted count must not hold the caller for hours; counts below 1 are 1.
TEST_F(Pbe, IterationCountsAreBounded) {
    const uint8_t salt[] = {1, 2, 3, 4};
    uint8_t a[20], b[20];
    EXPECT_EQ(RESULT_BAD_DATA, Pbkdf2("pw", salt, 4, 10000001, HASH_SHA1, 20, a));
    EXPECT_EQ(RESULT_BAD_DATA, Pkcs12Kdf("pw", 2, salt, 4, 1, 10000001, HASH_SHA1, a, 20));
    EXPECT_EQ(RESULT_BAD_DATA, Pbkdf1("pw", salt, 4, 10000001, HASH_SHA1, a, 16));
    for (int32_t low : {0, -5}) {
        ASSERT_EQ(RESULT_OK, Pbkdf2("pw", salt, 4, 1, HASH_SHA1, 20, a));
        ASSERT_EQ(RESULT_OK, Pbkdf2("pw", salt, 4, low, HASH_SHA1, 20, b));
        EXPECT_EQ(0, std::memcmp(a, b, 20)) << low;
        ASSERT_EQ(RESULT_OK, Pkcs12Kdf("pw", 2, salt, 4, 1, 1, HASH_SHA1, a, 20));
        ASSERT_EQ(RESULT_OK, Pkcs12Kdf("pw", 2, salt, 4, 1, low, HASH_SHA1, b, 20));
        EXPECT_EQ(0, std::memcmp(a, b, 20)) << low;
    }
    // SHA3's block is wider than the derivation takes.
    EXPECT_EQ(RESULT_UNSUPPORTED_ALGORITHM,
              Pkcs12Kdf("pw", 2, salt, 4, 1, 1, HASH_SHA3_256, a, 20));
}

TEST_F(Pbe, Pbkdf1IsTheIteratedHash) {
    const uint8_t salt[] = {9, 8, 7, 6, 5, 4, 3, 2};
    uint8_t once[16], twice[16], expected[20];
    ASSERT_EQ(RESULT_OK, Pbkdf1("pw", salt, 8, 1, HASH_SHA1, once, 16));
    ASSERT_EQ(RESULT_OK, Pbkdf1("pw", salt, 8, 2, HASH_SHA1, twice, 16));
    Bytes input = {'p', 'w'};
    input.insert(input.end(), salt, salt + 8);
    HashData(HASH_SHA1, input.data(), uint32_t(input.size()), expected);
    EXPECT_EQ(0, std::memcmp(once, expected, 16));
    HashData(HASH_SHA1, expected, 20, expected);
    EXPECT_EQ(0, std::memcmp(twice, expected, 16));
}

// PBES2 parameters: SEQUENCE { OID pbes2, SEQUENCE { kdf, scheme } }.
Bytes Pbes2(const Bytes& kdfParams, const char* cipherOid, size_t ivLength) {
    return Seq({Oid("1.2.840.113549.1.5.13"),
                Seq({Seq({Oid("1.2.840.113549.1.5.12"), kdfParams}),
                     Seq({Oid(cipherOid), Tlv(0x04, Bytes(ivLength, 0x11))})})});
}
const Bytes kSalt = Tlv(0x04, Bytes{1, 2, 3, 4, 5, 6, 7, 8});
const Bytes kPrfSha256 = Seq({Oid("1.2.840.113549.2.9"), Tlv(0x05, {})});
const char kAes128[] = "2.16.840.1.101.3.4.1.2";
const char kAes256[] = "2.16.840.1.101.3.4.1.42";

TEST_F(Pbe, Pbes2DerivesTheCiphersKeySize) {
    struct Row {
        const char* what;
        Bytes params;
        const char* cipher;
        uint32_t prfHash;
        uint32_t keySize;
    } rows[] = {
        {"sha256 prf, aes-128: 16 derived bytes", Seq({kSalt, Int(5), kPrfSha256}), kAes128,
         HASH_SHA256, 16},
        {"keyLength equal to the cipher's", Seq({kSalt, Int(5), Int(16), kPrfSha256}), kAes128,
         HASH_SHA256, 16},
        {"prf absent: hmacWithSHA1", Seq({kSalt, Int(5)}), kAes256, HASH_SHA1, 32},
        {"keyLength, prf absent", Seq({kSalt, Int(5), Int(32)}), kAes256, HASH_SHA1, 32},
    };
    for (const Row& r : rows) {
        Tree t(Pbes2(r.params, r.cipher, 16));
        uint8_t key[64], iv[64];
        uint32_t cipher = 0, cbc = 9, keyLength = sizeof key, ivLength = sizeof iv;
        ASSERT_EQ(RESULT_OK,
                  Pbes2DeriveKeyIv(t.root, "pw", &cipher, &cbc, key, &keyLength, iv, &ivLength))
            << r.what;
        uint8_t expected[64];
        ASSERT_EQ(RESULT_OK, Pbkdf2("pw", kSalt.data() + 2, 8, 5, r.prfHash, r.keySize, expected));
        EXPECT_EQ(r.keySize, keyLength) << r.what;
        EXPECT_EQ(0, std::memcmp(key, expected, r.keySize)) << r.what;
        EXPECT_EQ(16u, ivLength);
        EXPECT_EQ(1u, cbc);
    }
}

TEST_F(Pbe, Pbes2RefusesBadParameters) {
    const Bytes prfUnknown = Seq({Oid("1.2.840.113549.2.8"), Tlv(0x05, {})}); // hmacWithSHA224
    struct Row {
        const char* what;
        Bytes der;
        ResultCode expected;
    } rows[] = {
        {"keyLength of another size", Pbes2(Seq({kSalt, Int(5), Int(32), kPrfSha256}), kAes128, 16),
         RESULT_BAD_DATA},
        {"keyLength 0", Pbes2(Seq({kSalt, Int(5), Int(0), kPrfSha256}), kAes128, 16),
         RESULT_BAD_DATA},
        {"unknown prf", Pbes2(Seq({kSalt, Int(5), prfUnknown}), kAes128, 16), RESULT_BAD_DATA},
        {"prf not a sequence", Pbes2(Seq({kSalt, Int(5), Oid("1.2.840.113549.2.9")}), kAes128, 16),
         RESULT_BAD_DATA},
        {"empty salt", Pbes2(Seq({Tlv(0x04, {}), Int(5)}), kAes128, 16), RESULT_BAD_DATA},
        {"iterations above the limit", Pbes2(Seq({kSalt, Int(10000001)}), kAes128, 16),
         RESULT_BAD_DATA},
        {"five-octet iterations", Pbes2(Seq({kSalt, Tlv(0x02, {0x01, 0, 0, 0, 0})}), kAes128, 16),
         RESULT_BAD_DATA},
        {"cipher without an OID here", Pbes2(Seq({kSalt, Int(5)}), "1.2.840.113549.3.2", 8),
         RESULT_UNSUPPORTED_ALGORITHM},
        {"IV of the wrong length", Pbes2(Seq({kSalt, Int(5)}), kAes128, 8), RESULT_BAD_DATA},
        {"kdf other than PBKDF2",
         Seq({Oid("1.2.840.113549.1.5.13"),
              Seq({Seq({Oid("1.2.840.113549.1.5.14"), Seq({kSalt, Int(5)})}),
                   Seq({Oid(kAes128), Tlv(0x04, Bytes(16, 0))})})}),
         RESULT_BAD_DATA},
        {"not PBES2", Seq({Oid("1.2.840.113549.1.5.14"), Seq({})}), RESULT_UNSUPPORTED_ALGORITHM},
    };
    for (const Row& r : rows) {
        Tree t(r.der);
        uint8_t key[64], iv[64];
        uint32_t cipher = 0, cbc = 0, keyLength = sizeof key, ivLength = sizeof iv;
        EXPECT_EQ(r.expected,
                  Pbes2DeriveKeyIv(t.root, "pw", &cipher, &cbc, key, &keyLength, iv, &ivLength))
            << r.what;
    }
}

TEST_F(Pbe, Pkcs12SchemeKeysFollowTheSizeQueryRule) {
    Tree t(Seq({Oid("1.2.840.113549.1.12.1.3"), Seq({kSalt, Int(2048)})}));
    uint32_t cipher = 0, cbc = 0, keyLength = 0, ivLength = 0;
    ASSERT_EQ(RESULT_OK, Pkcs12PbeDeriveKeyIv(t.root, "pw", &cipher, &cbc, nullptr, &keyLength,
                                              nullptr, &ivLength));
    EXPECT_EQ(24u, keyLength);
    EXPECT_EQ(8u, ivLength);
    uint8_t key[24], iv[8];
    keyLength = 23;
    ivLength = 8;
    EXPECT_EQ(RESULT_BUFFER_TOO_SMALL,
              Pkcs12PbeDeriveKeyIv(t.root, "pw", &cipher, &cbc, key, &keyLength, iv, &ivLength));
    EXPECT_EQ(24u, keyLength);
    ASSERT_EQ(RESULT_OK,
              Pkcs12PbeDeriveKeyIv(t.root, "pw", &cipher, &cbc, key, &keyLength, iv, &ivLength));
    EXPECT_EQ(uint32_t(CIPHER_DES3_3KEY), cipher);
    uint8_t expected[24];
    ASSERT_EQ(RESULT_OK, Pkcs12Kdf("pw", 2, kSalt.data() + 2, 8, 1, 2048, HASH_SHA1, expected, 24));
    EXPECT_EQ(0, std::memcmp(key, expected, 24));
}

// What no scheme decrypts is refused with a code, never passed as success.
TEST_F(Pbe, DecryptRefusesWhatItCannotRead) {
    struct Row {
        const char* what;
        Bytes der;
        ResultCode expected;
    } rows[] = {
        {"unknown scheme",
         Seq({Seq({Oid("1.2.3.4"), Seq({kSalt, Int(1)})}), Tlv(0x04, Bytes(16, 1))}),
         RESULT_UNSUPPORTED_ALGORITHM},
        {"no ciphertext", Seq({Seq({Oid("1.2.840.113549.1.12.1.3"), Seq({kSalt, Int(1)})})}),
         RESULT_BAD_DATA},
        {"ciphertext not whole blocks",
         Seq({Seq({Oid("1.2.840.113549.1.12.1.3"), Seq({kSalt, Int(1)})}),
              Tlv(0x04, Bytes(12, 1))}),
         RESULT_BAD_DATA},
        {"bad padding",
         Seq({Seq({Oid("1.2.840.113549.1.12.1.3"), Seq({kSalt, Int(1)})}),
              Tlv(0x04, Bytes(16, 1))}),
         RESULT_BAD_DATA},
    };
    for (const Row& r : rows) {
        Tree t(r.der);
        uint8_t* out = reinterpret_cast<uint8_t*>(1);
        uint32_t n = 0;
        EXPECT_EQ(r.expected, PbeDecrypt(t.root->firstChild, "pw", &out, &n)) << r.what;
        EXPECT_EQ(nullptr, out) << r.what;
    }
}

} // namespace
