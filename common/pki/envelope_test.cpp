#include "common/pki/envelope.h"

#include <cstring>

#include <gtest/gtest.h>

#include "common/base/core.h"
#include "common/crypto/cipher.h"
#include "common/crypto/digest_test_support.h"
#include "common/crypto/ec.h"
#include "common/crypto/padding.h"
#include "common/crypto/random_internal.h"
#include "common/pki/keyenc.h"

namespace {

class Envelope : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(RESULT_OK, LibInitialize());
        Make(KEY_RSA, 128, &rsaRecipient_);
        Make(KEY_RSA, 128, &rsaProtected_);
        Make(KEY_SM2, 32, &sm2Recipient_);
        Make(KEY_SM2, 32, &sm2Protected_);
    }
    static void TearDownTestSuite() { LibUninitialize(); }
    static void Make(uint32_t type, uint32_t size, KeyBlob* key) {
        std::memset(key, 0, sizeof *key);
        key->keyType = type;
        key->size = size;
        ASSERT_EQ(RESULT_OK, KeyBlobGenerate(key));
    }
    static KeyBlob rsaRecipient_, rsaProtected_, sm2Recipient_, sm2Protected_;
};
KeyBlob Envelope::rsaRecipient_, Envelope::rsaProtected_, Envelope::sm2Recipient_,
    Envelope::sm2Protected_;

struct Parts {
    uint32_t keyType = 0, cipherId = 0;
    uint8_t* session = nullptr;
    uint32_t sessionLength = 0;
    uint8_t* key = nullptr;
    uint32_t keyLength = 0;
    ~Parts() {
        MemFree(&session);
        MemFree(&key);
    }
    ResultCode Parse(const Bytes& der) {
        return KeyEnvelopeParse(der.data(), uint32_t(der.size()), &keyType, &cipherId, &session,
                                &sessionLength, &key, &keyLength);
    }
};

Bytes Build(const KeyBlob& recipient, uint32_t cipher, const KeyBlob& key, ResultCode* rc) {
    uint8_t* out = nullptr;
    uint32_t n = 0;
    *rc = KeyEnvelopeBuild(&recipient, cipher, &key, &out, &n);
    Bytes b;
    if (out) b.assign(out, out + n);
    MemFree(&out);
    return b;
}

TEST_F(Envelope, RsaRecipientRoundTrip) {
    ResultCode rc = 0;
    const Bytes env = Build(rsaRecipient_, CIPHER_DES3_3KEY, rsaProtected_, &rc);
    ASSERT_EQ(RESULT_OK, rc);
    Parts p;
    ASSERT_EQ(RESULT_OK, p.Parse(env));
    EXPECT_EQ(KEY_RSA, p.keyType);
    EXPECT_EQ(uint32_t(CIPHER_DES3_3KEY), p.cipherId);
    ASSERT_EQ(128u, p.sessionLength);
    // The recipient recovers the session key, and with it the protected key.
    uint8_t padded[128], session[128];
    uint32_t n = sizeof padded;
    ASSERT_EQ(RESULT_OK, KeyBlobDecrypt(&rsaRecipient_, p.session, 128, padded, &n));
    uint32_t sessionLength = sizeof session;
    ASSERT_EQ(RESULT_OK, UnpadBlock(padded, n, PAD_TYPE2, 128, session, &sessionLength));
    ASSERT_EQ(24u, sessionLength);
    Bytes plain(p.keyLength);
    n = uint32_t(plain.size());
    ASSERT_EQ(RESULT_OK,
              CipherDecryptEcb(CIPHER_DES3_3KEY, session, p.key, p.keyLength, plain.data(), &n));
    uint32_t left = n;
    ASSERT_EQ(RESULT_OK, UnpadBlock(plain.data(), n, PAD_PKCS5, 8, plain.data(), &left));
    KeyBlob back;
    std::memset(&back, 0, sizeof back);
    ASSERT_EQ(RESULT_OK, KeyBlobFromRsaPrivateDer(plain.data(), left, &back));
    const RsaPrivateRecord &got = back.body.rsa, &want = rsaProtected_.body.rsa;
    EXPECT_EQ(0, std::memcmp(got.n, want.n, 128));
    EXPECT_EQ(0, std::memcmp(got.d, want.d, 128));
    EXPECT_EQ(0, std::memcmp(got.p, want.p, 64));
    EXPECT_EQ(0, std::memcmp(got.qinv, want.qinv, 64));
}

TEST_F(Envelope, Sm2RecipientRoundTrip) {
    ResultCode rc = 0;
    const Bytes env = Build(sm2Recipient_, 0, sm2Protected_, &rc);
    ASSERT_EQ(RESULT_OK, rc);
    Parts p;
    ASSERT_EQ(RESULT_OK, p.Parse(env));
    EXPECT_EQ(KEY_SM2, p.keyType);
    EXPECT_EQ(0u, p.cipherId);
    EXPECT_EQ(nullptr, p.session);
    EXPECT_EQ(0u, p.sessionLength);
    ASSERT_EQ(192u, p.keyLength); // 96 bytes of C1 and C3, 96 of key
    uint8_t plain[96];
    uint32_t n = sizeof plain;
    ASSERT_EQ(RESULT_OK, KeyBlobDecrypt(&sm2Recipient_, p.key, p.keyLength, plain, &n));
    ASSERT_EQ(96u, n);
    EXPECT_EQ(0, std::memcmp(plain, &sm2Protected_.body.sm2, 96));
}

TEST_F(Envelope, BuildRefusals) {
    KeyBlob ecc;
    std::memset(&ecc, 0, sizeof ecc);
    ecc.keyType = KEY_ECC_P256;
    ecc.size = 32;
    struct Row {
        const char* what;
        const KeyBlob* recipient;
        uint32_t cipher;
        const KeyBlob* key;
        ResultCode expected;
    } rows[] = {
        {"AES has no OID in this format", &rsaRecipient_, CIPHER_AES128, &rsaProtected_,
         RESULT_INVALID_ARGUMENT},
        {"unknown cipher", &rsaRecipient_, 0, &rsaProtected_, RESULT_INVALID_ARGUMENT},
        {"SM2 recipient, RSA key", &sm2Recipient_, 0, &rsaProtected_, RESULT_INVALID_ARGUMENT},
        {"curve recipient", &ecc, CIPHER_DES3_3KEY, &rsaProtected_, RESULT_INVALID_ARGUMENT},
        {"null recipient", nullptr, CIPHER_DES3_3KEY, &rsaProtected_, RESULT_INVALID_ARGUMENT},
    };
    for (const Row& r : rows) {
        uint8_t* out = nullptr;
        uint32_t n = 0;
        EXPECT_EQ(r.expected, KeyEnvelopeBuild(r.recipient, r.cipher, r.key, &out, &n)) << r.what;
        EXPECT_EQ(nullptr, out) << r.what;
    }
    char oid[KEY_ENVELOPE_CIPHER_OID_SIZE] = "untouched";
    EXPECT_EQ(RESULT_OK, KeyEnvelopeCipherOid(CIPHER_AES256, oid));
    EXPECT_STREQ("untouched", oid);
    EXPECT_EQ(RESULT_OK, KeyEnvelopeCipherOid(CIPHER_DES3_3KEY, oid));
    EXPECT_STREQ("1.3.6.1.4.1.4929.1.7", oid);
}

// Without random bytes there is no session key: no envelope at all.
TEST_F(Envelope, FailedRandomDrawFailsTheBuild) {
    RandPool* saved = RandGlobalReplaceForTest(nullptr);
    ResultCode rsa = 0, sm2 = 0;
    const Bytes a = Build(rsaRecipient_, CIPHER_DES3_3KEY, rsaProtected_, &rsa);
    const Bytes b = Build(sm2Recipient_, 0, sm2Protected_, &sm2);
    RandGlobalReplaceForTest(saved);
    EXPECT_EQ(RESULT_RANDOM_FAILED, rsa);
    EXPECT_NE(RESULT_OK, sm2);
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(b.empty());
}

TEST_F(Envelope, ParseReadsBothFormsAndRefusesOthers) {
    const Bytes rsaOid = FromHex("06092A864886F70D010101");
    const Bytes ecOid = FromHex("06072A8648CE3D0201");
    const Bytes des3 = FromHex("06092B06010401A6410107");
    const Bytes aes = FromHex("0609608648016503040102");
    auto env = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        Bytes out = {0x30, uint8_t(all.size())};
        out.insert(out.end(), all.begin(), all.end());
        return out;
    };
    const Bytes one = FromHex("020101"), s = FromHex("0402AABB"), k = FromHex("0403CCDDEE");
    struct Row {
        const char* what;
        Bytes der;
        ResultCode expected;
        uint32_t keyType;
    } rows[] = {
        {"RSA form", env({one, rsaOid, des3, s, k}), RESULT_OK, KEY_RSA},
        {"id-ecPublicKey reads as SM2", env({one, ecOid, des3, s, k}), RESULT_OK, KEY_SM2},
        {"bare OCTET STRING", FromHex("0403010203"), RESULT_OK, KEY_SM2},
        {"cipher other than triple DES", env({one, rsaOid, aes, s, k}), RESULT_BAD_DATA, 0},
        {"cipher is a key OID", env({one, rsaOid, rsaOid, s, k}), RESULT_BAD_DATA, 0},
        {"unknown key OID", env({one, FromHex("06022A03"), des3, s, k}), RESULT_BAD_DATA, 0},
        {"missing encrypted key", env({one, rsaOid, des3, s}), RESULT_INVALID_ARGUMENT, 0},
        {"session key of another tag", env({one, rsaOid, des3, one, k}), RESULT_INVALID_ARGUMENT,
         0},
        {"trailing byte", FromHex("040301020300"), RESULT_BAD_DATA, 0},
        {"length past the end", FromHex("040501"), RESULT_BAD_DATA, 0},
    };
    for (const Row& r : rows) {
        Parts p;
        EXPECT_EQ(r.expected, p.Parse(r.der)) << r.what;
        if (r.expected == RESULT_OK) {
            EXPECT_EQ(r.keyType, p.keyType) << r.what;
        } else {
            EXPECT_EQ(nullptr, p.session) << r.what;
            EXPECT_EQ(nullptr, p.key) << r.what;
        }
    }
}

Bytes T(uint8_t tag, const Bytes& c) {
    Bytes out = {tag};
    if (c.size() >= 0x80) out.push_back(0x81);
    out.push_back(uint8_t(c.size()));
    out.insert(out.end(), c.begin(), c.end());
    return out;
}

struct Sm2Fields {
    Bytes x = Bytes(32, 0x11), y = Bytes(32, 0x22), hash = Bytes(32, 0x33), c2 = Bytes(32, 0x44);
    Bytes pub = Bytes(64, 0x55), priv = Bytes(32, 0x66);
    Bytes oid = FromHex("06082A811CCF5501822D");
    Bytes Encode(bool padXy = false) const {
        Bytes px = x, py = y;
        if (padXy) {
            px.insert(px.begin(), 0);
            py.insert(py.begin(), 0);
        }
        Bytes pubBits = {0x00, 0x04};
        pubBits.insert(pubBits.end(), pub.begin(), pub.end());
        Bytes privBits = {0x00};
        privBits.insert(privBits.end(), priv.begin(), priv.end());
        Bytes out = oid;
        for (const Bytes& b : {T(0x02, px), T(0x02, py), T(0x04, hash), T(0x04, c2),
                               T(0x03, pubBits), T(0x03, privBits)})
            out.insert(out.end(), b.begin(), b.end());
        return out;
    }
};

struct Sm2Out {
    uint32_t keyType = 0;
    uint8_t *ct = nullptr, *pub = nullptr, *priv = nullptr;
    uint32_t ctLength = 0, pubLength = 0, privLength = 0;
    ~Sm2Out() {
        MemFree(&ct);
        MemFree(&pub);
        MemFree(&priv);
    }
    ResultCode Parse(const Bytes& b) {
        return Sm2EnvelopedKeyParse(b.data(), uint32_t(b.size()), &keyType, &ct, &ctLength, &pub,
                                    &pubLength, &priv, &privLength);
    }
};

TEST_F(Envelope, Sm2EnvelopedKeyFields) {
    Sm2Fields f;
    Sm2Out a, b;
    ASSERT_EQ(RESULT_OK, a.Parse(f.Encode()));
    EXPECT_EQ(KEY_SM2, a.keyType);
    ASSERT_EQ(128u, a.ctLength);
    Bytes expected = f.x;
    for (const Bytes* part : {&f.y, &f.c2, &f.hash})
        expected.insert(expected.end(), part->begin(), part->end());
    EXPECT_EQ(expected, Bytes(a.ct, a.ct + a.ctLength));
    EXPECT_EQ(f.pub, Bytes(a.pub, a.pub + a.pubLength));
    EXPECT_EQ(f.priv, Bytes(a.priv, a.priv + a.privLength));
    // 33-byte INTEGERs with a leading zero give the same block.
    ASSERT_EQ(RESULT_OK, b.Parse(f.Encode(true)));
    EXPECT_EQ(Bytes(a.ct, a.ct + a.ctLength), Bytes(b.ct, b.ct + b.ctLength));
}

TEST_F(Envelope, Sm2EnvelopedKeyRefusals) {
    struct Row {
        const char* what;
        void (*change)(Sm2Fields*);
    } rows[] = {
        {"x of 31 bytes", [](Sm2Fields* f) { f->x.resize(31); }},
        {"y of 40 bytes", [](Sm2Fields* f) { f->y.resize(40, 1); }},
        {"hash of 16 bytes", [](Sm2Fields* f) { f->hash.resize(16); }},
        {"C2 longer than the block", [](Sm2Fields* f) { f->c2.resize(418, 1); }},
        {"public key of 60 bytes", [](Sm2Fields* f) { f->pub.resize(60); }},
        {"private key of 48 bytes", [](Sm2Fields* f) { f->priv.resize(48, 1); }},
        {"OID of another tag", [](Sm2Fields* f) { f->oid[0] = 0x04; }},
        {"unknown OID", [](Sm2Fields* f) { f->oid = FromHex("06022A03"); }},
    };
    for (const Row& r : rows) {
        Sm2Fields f;
        r.change(&f);
        Sm2Out o;
        EXPECT_NE(RESULT_OK, o.Parse(f.Encode())) << r.what;
        EXPECT_EQ(nullptr, o.ct) << r.what;
    }
    Sm2Fields f;
    Bytes cut = f.Encode();
    for (size_t n : {size_t(5), cut.size() - 1}) {
        Sm2Out o;
        EXPECT_EQ(RESULT_BAD_DATA, o.Parse(Bytes(cut.begin(), cut.begin() + long(n)))) << n;
    }
}

} // namespace
