#include "common/crypto/key_blob.h"

#include <cstddef>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "common/base/core.h"
#include "common/crypto/digest.h"
#include "common/crypto/ec.h"
#include "common/crypto/ec_test_support.h"
#include "common/crypto/padding.h"
#include "common/crypto/random_internal.h"
#include "common/crypto/rsa_test_support.h"
#include "common/crypto/sm2.h"
#include "tests/support/test_support.h"

namespace {

static_assert(offsetof(KeyBlob, body) == 8, "type and size, then the body");
static_assert(offsetof(KeyBlob, body.sm2.d) == 8 + 64, "SM2: x, y, then d");
static_assert(offsetof(KeyBlob, body.ecc.d) == 8 + 512, "curve keys: 256 bytes per number");
static_assert(offsetof(KeyBlob, body.rsa.n) == 8 + 4 + 512, "RSA: exponent length, e, n");

// One row per key type the dispatch knows, with the hash its signatures use
// and the sizes it reports.
struct KeyCase {
    const char* name;
    uint32_t type;
    uint32_t size;         // the size the caller sets before generating (RSA, SM2)
    uint32_t hashId;       // the hash KeyBlobSign takes
    uint32_t keyBytes;     // the blob's size after generation
    uint32_t signatureLen; // what a size query reports
};

const KeyCase kKeyCases[] = {
    {"RSA-1024", KEY_RSA, 128, HASH_SHA256, 128, 128},
    {"RSA-2048", KEY_RSA, 256, HASH_SHA1, 256, 256},
    {"SM2", KEY_SM2, 32, HASH_SM3, 32, 64},
    {"P-192", KEY_ECC_P192, 0, HASH_SHA256, 24, 48},
    {"P-224", KEY_ECC_P224, 0, HASH_SHA256, 28, 56},
    {"P-256", KEY_ECC_P256, 0, HASH_SHA256, 32, 64},
    {"P-384", KEY_ECC_P384, 0, HASH_SHA384, 48, 96},
    {"P-521", KEY_ECC_P521, 0, HASH_SHA512, 66, 132},
    {"secp192k1", KEY_ECC_SECP192K1, 0, HASH_SHA256, 24, 48},
    {"secp224k1", KEY_ECC_SECP224K1, 0, HASH_SHA256, 29, 58},
    {"secp256k1", KEY_ECC_SECP256K1, 0, HASH_SHA3_256, 32, 64},
};

class KeyBlobTest : public testing::Test {
protected:
    void SetUp() override { EnsureCurveCache(); }

    // A fresh key of the row's type (RSA keys are generated once per program).
    static KeyBlob Generate(const KeyCase& k) {
        if (k.type == KEY_RSA) return rsa_test::GeneratedBlob(k.size);
        KeyBlob blob;
        std::memset(&blob, kSentinel, sizeof(blob));
        blob.keyType = k.type;
        blob.size = k.size;
        EXPECT_EQ(KeyBlobGenerate(&blob), RESULT_OK) << k.name;
        return blob;
    }

    // The blob with its private values cleared, as the certificate parser
    // hands out public keys.
    static KeyBlob PublicOnly(const KeyBlob& blob) {
        if (blob.keyType == KEY_RSA) return rsa_test::PublicOnly(blob);
        KeyBlob pub = blob;
        if (blob.keyType == KEY_SM2) {
            std::memset(pub.body.sm2.d, 0, sizeof(pub.body.sm2.d));
        } else {
            std::memset(pub.body.ecc.d, 0, sizeof(pub.body.ecc.d));
        }
        return pub;
    }
};

// ---------------------------------------------------------------------------
// Generation

TEST_F(KeyBlobTest, GenerateFillsEachForm) {
    for (const KeyCase& k : kKeyCases) {
        const KeyBlob blob = Generate(k);
        EXPECT_EQ(blob.keyType, k.type) << k.name;
        EXPECT_EQ(blob.size, k.keyBytes) << k.name;
        const uint8_t* body = reinterpret_cast<const uint8_t*>(&blob.body);
        if (k.type == KEY_RSA) {
            EXPECT_EQ(blob.body.rsa.exponentLength, 4u);
            EXPECT_EQ(ToHex(blob.body.rsa.e, 4), "00010001");
            EXPECT_EQ(MemIsFilledWith(blob.body.rsa.n + k.size, 0, 512 - k.size), 0) << k.name;
        } else if (k.type == KEY_SM2) {
            EXPECT_EQ(MemIsFilledWith(body + 96, 0, sizeof(blob.body) - 96), 0)
                << "zero beyond the SM2 form";
            uint8_t x[32], y[32];
            ASSERT_EQ(Sm2PublicFromPrivate(blob.body.sm2.d, x, y), RESULT_OK);
            EXPECT_EQ(ToHex(x, 32), ToHex(blob.body.sm2.x, 32));
            EXPECT_EQ(ToHex(y, 32), ToHex(blob.body.sm2.y, 32));
        } else {
            const uint32_t n = k.keyBytes;
            for (const uint8_t* field : {blob.body.ecc.x, blob.body.ecc.y, blob.body.ecc.d})
                EXPECT_EQ(MemIsFilledWith(field + n, 0, 256 - n), 0) << k.name << ": left-aligned";
            EXPECT_EQ(MemIsFilledWith(body + 768, 0, sizeof(blob.body) - 768), 0) << k.name;
        }
    }
    KeyBlob rsa;
    std::memset(&rsa, 0, sizeof(rsa));
    rsa.keyType = KEY_RSA;
    rsa.size = 192;
    EXPECT_EQ(KeyBlobGenerate(&rsa), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(KeyBlobGenerate(nullptr), RESULT_INVALID_ARGUMENT);
}

TEST_F(KeyBlobTest, GenerateFailsWithoutRandomness) {
    // Every key type draws its private value from the pool; without one no
    // key is made and the blob holds no key material.
    RandPool* saved = RandGlobalReplaceForTest(nullptr);
    for (const KeyCase& k : kKeyCases) {
        if (k.size == 256) continue; // one RSA size is enough here
        KeyBlob blob;
        std::memset(&blob, kSentinel, sizeof(blob));
        blob.keyType = k.type;
        blob.size = k.size;
        EXPECT_NE(KeyBlobGenerate(&blob), RESULT_OK) << k.name;
        EXPECT_EQ(MemIsFilledWith(&blob.body, 0, sizeof(blob.body)), 0) << k.name;
    }
    RandGlobalReplaceForTest(saved);
}

// ---------------------------------------------------------------------------
// Signing and verifying, every key type

TEST_F(KeyBlobTest, SignAndVerifyEveryKeyType) {
    const Bytes data = FromText("the key blob dispatch");
    const uint32_t len = uint32_t(data.size());
    for (const KeyCase& k : kKeyCases) {
        const KeyBlob blob = Generate(k);
        uint32_t need = 0;
        ASSERT_EQ(KeyBlobSign(&blob, k.hashId, data.data(), len, nullptr, &need), RESULT_OK)
            << k.name;
        EXPECT_EQ(need, k.signatureLen) << k.name;
        Bytes sig(need + 1, kSentinel);
        uint32_t short_ = need - 1;
        EXPECT_EQ(KeyBlobSign(&blob, k.hashId, data.data(), len, sig.data(), &short_),
                  RESULT_BUFFER_TOO_SMALL)
            << k.name;
        EXPECT_EQ(short_, need);
        EXPECT_TRUE(AllEqual(sig.data(), sig.size(), kSentinel)) << k.name << ": untouched";
        uint32_t sigLen = need;
        ASSERT_EQ(KeyBlobSign(&blob, k.hashId, data.data(), len, sig.data(), &sigLen), RESULT_OK)
            << k.name;
        EXPECT_EQ(sigLen, need);
        EXPECT_EQ(sig[need], kSentinel) << k.name << ": wrote past the signature";
        sig.resize(need);

        const KeyBlob pub = PublicOnly(blob);
        EXPECT_EQ(KeyBlobVerify(&pub, 1, k.hashId, data.data(), len, sig.data(), sigLen), RESULT_OK)
            << k.name;
        Bytes bad = sig;
        bad[sigLen / 2] ^= 0x01;
        EXPECT_NE(KeyBlobVerify(&pub, 1, k.hashId, data.data(), len, bad.data(), sigLen), RESULT_OK)
            << k.name;
        Bytes other = data;
        other[0] ^= 0x20;
        EXPECT_EQ(KeyBlobVerify(&pub, 1, k.hashId, other.data(), len, sig.data(), sigLen),
                  RESULT_VERIFY_FAILED)
            << k.name;
        // A public key never signs: its private value is zero.
        uint32_t pubLen = need;
        EXPECT_EQ(KeyBlobSign(&pub, k.hashId, data.data(), len, sig.data(), &pubLen),
                  RESULT_INVALID_ARGUMENT)
            << k.name;
    }
}

TEST_F(KeyBlobTest, CurveSignaturesVerifyWithOpenSsl) {
    const Bytes data = FromText("checked by OpenSSL");
    for (const CurveCase& c : kCurveCases) {
        const KeyCase* k = nullptr;
        for (const KeyCase& kc : kKeyCases)
            if (kc.type == c.type) k = &kc;
        ASSERT_TRUE(k);
        const KeyBlob blob = Generate(*k);
        Bytes sig(k->signatureLen);
        uint32_t sigLen = uint32_t(sig.size());
        ASSERT_EQ(
            KeyBlobSign(&blob, k->hashId, data.data(), uint32_t(data.size()), sig.data(), &sigLen),
            RESULT_OK)
            << c.name;
        Bytes xy(blob.body.ecc.x, blob.body.ecc.x + c.bytes);
        if (c.type == KEY_SM2) {
            xy.assign(blob.body.sm2.x, blob.body.sm2.x + 64);
        } else {
            xy.insert(xy.end(), blob.body.ecc.y, blob.body.ecc.y + c.bytes);
        }
        const uint8_t* d = c.type == KEY_SM2 ? blob.body.sm2.d : blob.body.ecc.d;
        const Bytes scalar(d, d + c.bytes);
        EVP_PKEY* key = EvpKey(c, xy, &scalar);
        ASSERT_NE(key, nullptr) << c.name;
        const EVP_MD* md = c.type == KEY_SM2            ? EVP_sm3()
                           : k->hashId == HASH_SHA384   ? EVP_sha384()
                           : k->hashId == HASH_SHA512   ? EVP_sha512()
                           : k->hashId == HASH_SHA3_256 ? EVP_sha3_256()
                                                        : EVP_sha256();
        EXPECT_TRUE(EvpVerify(key, c.type == KEY_SM2, md, data, RawToDer(sig))) << c.name;
        // And the other way: OpenSSL's signature passes our verification.
        const Bytes theirs = EvpSign(key, c.type == KEY_SM2, md, data);
        EVP_PKEY_free(key);
        ASSERT_FALSE(theirs.empty()) << c.name;
        EXPECT_EQ(KeyBlobVerify(&blob, 1, k->hashId, data.data(), uint32_t(data.size()),
                                DerToRaw(theirs, c.bytes).data(), sigLen),
                  RESULT_OK)
            << c.name;
    }
}

TEST_F(KeyBlobTest, DigestSignaturesEveryKeyType) {
    for (const KeyCase& k : kKeyCases) {
        const KeyBlob blob = Generate(k);
        const KeyBlob pub = PublicOnly(blob);
        Bytes sig(k.signatureLen + 1, kSentinel);
        uint32_t sigLen = k.signatureLen;
        Bytes digest;
        uint32_t hashId = k.hashId;
        if (k.type == KEY_RSA) {
            hashId = HASH_SHA256;
            digest = PatternBytes(32, 3);
            ASSERT_EQ(KeyBlobSignPkcs1(&blob, hashId, digest.data(), sig.data(), &sigLen),
                      RESULT_OK)
                << k.name;
        } else {
            digest = PatternBytes(k.keyBytes, 3);
            digest[0] &= 0x7F; // below the order of every curve
            ASSERT_EQ(KeyBlobSignDigest(&blob, digest.data(), sig.data(), &sigLen), RESULT_OK)
                << k.name;
            // No length: the output is taken to be large enough.
            ASSERT_EQ(KeyBlobSignDigest(&blob, digest.data(), sig.data(), nullptr), RESULT_OK);
        }
        EXPECT_EQ(sigLen, k.signatureLen) << k.name;
        EXPECT_EQ(sig[sigLen], kSentinel) << k.name;
        EXPECT_EQ(KeyBlobVerifyDigest(&pub, hashId, digest.data(), sig.data(), sigLen), RESULT_OK)
            << k.name;
        digest[1] ^= 1;
        EXPECT_EQ(KeyBlobVerifyDigest(&pub, hashId, digest.data(), sig.data(), sigLen),
                  RESULT_VERIFY_FAILED)
            << k.name;
        uint32_t pubLen = k.signatureLen;
        const Bytes input = k.type == KEY_RSA ? Bytes(k.size, 1) : digest;
        EXPECT_EQ(KeyBlobSignDigest(&pub, input.data(), sig.data(), &pubLen),
                  RESULT_INVALID_ARGUMENT)
            << k.name << ": a public key never signs";
    }
}

// ---------------------------------------------------------------------------
// Encryption

TEST_F(KeyBlobTest, EncryptDecryptRsaAndSm2) {
    for (const KeyCase& k : kKeyCases) {
        const KeyBlob blob = Generate(k);
        const KeyBlob pub = PublicOnly(blob);
        const Bytes msg = k.type == KEY_RSA ? Bytes(k.size, 0) : PatternBytes(33, uint32_t(k.type));
        Bytes plain = msg;
        if (k.type == KEY_RSA) plain[k.size - 1] = 0x42; // a raw block below n
        Bytes cipher(plain.size() + 96);
        uint32_t cipherLen = uint32_t(cipher.size());
        const ResultCode rc =
            KeyBlobEncrypt(&pub, plain.data(), uint32_t(plain.size()), cipher.data(), &cipherLen);
        if (k.type != KEY_RSA && k.type != KEY_SM2) {
            EXPECT_EQ(rc, RESULT_UNSUPPORTED_ALGORITHM) << k.name << ": curve keys do not encrypt";
            EXPECT_EQ(KeyBlobDecrypt(&blob, cipher.data(), 128, cipher.data(), &cipherLen),
                      RESULT_UNSUPPORTED_ALGORITHM);
            continue;
        }
        ASSERT_EQ(rc, RESULT_OK) << k.name;
        EXPECT_EQ(cipherLen, k.type == KEY_RSA ? k.size : plain.size() + 96);
        uint32_t need = 0;
        ASSERT_EQ(KeyBlobDecrypt(&blob, cipher.data(), cipherLen, nullptr, &need), RESULT_OK);
        Bytes back(need, kSentinel);
        uint32_t backLen = need;
        ASSERT_EQ(KeyBlobDecrypt(&blob, cipher.data(), cipherLen, back.data(), &backLen), RESULT_OK)
            << k.name;
        EXPECT_EQ(ToHex(back.data(), backLen), ToHex(plain)) << k.name;
        // A public key never decrypts.
        backLen = need;
        EXPECT_EQ(KeyBlobDecrypt(&pub, cipher.data(), cipherLen, back.data(), &backLen),
                  RESULT_INVALID_ARGUMENT)
            << k.name;
        if (k.type == KEY_SM2) {
            // The other ciphertext order decrypts too.
            Bytes c1c2c3(cipherLen);
            uint32_t c123Len = cipherLen;
            ASSERT_EQ(Sm2EncryptOrdered(blob.body.sm2.x, blob.body.sm2.y, plain.data(),
                                        uint32_t(plain.size()), c1c2c3.data(), &c123Len,
                                        SM2_ORDER_C1C2C3),
                      RESULT_OK);
            backLen = need;
            ASSERT_EQ(KeyBlobDecrypt(&blob, c1c2c3.data(), c123Len, back.data(), &backLen),
                      RESULT_OK);
            EXPECT_EQ(ToHex(back.data(), backLen), ToHex(plain));
        }
    }
}

// ---------------------------------------------------------------------------
// The RSA rows' own cases

TEST_F(KeyBlobTest, RsaDigestInfoRules) {
    const KeyBlob blob = rsa_test::PublishedBlob();
    const KeyBlob pub = rsa_test::PublicOnly(blob);
    const Bytes data = FromText("abc");
    Bytes sig(128);
    uint32_t sigLen = 128;
    EXPECT_EQ(KeyBlobSign(&blob, HASH_SHA256, data.data(), 3, sig.data(), &sigLen), RESULT_OK);
    EXPECT_EQ(KeyBlobSign(&blob, HASH_MD5_SHA1, data.data(), 3, sig.data(), &sigLen),
              RESULT_INVALID_ARGUMENT)
        << "MD5 || SHA-1 has no DigestInfo to sign";

    // Signs a type-1 block of the given content with the private key.
    auto signContent = [&](const Bytes& content) {
        Bytes block(128), out(128);
        uint32_t padded = 0;
        EXPECT_EQ(PadBlock(content.data(), uint32_t(content.size()), PAD_TYPE1, 128, block.data(),
                           &padded),
                  RESULT_OK);
        EXPECT_EQ(RsaPrivateEncryptRecord(128, &blob.body.rsa, block.data(), out.data()),
                  RESULT_OK);
        return out;
    };
    uint8_t md5[16], sha1[20], sha256[32];
    HashData(HASH_MD5, data.data(), 3, md5);
    HashData(HASH_SHA1, data.data(), 3, sha1);
    HashData(HASH_SHA256, data.data(), 3, sha256);
    Bytes tls(md5, md5 + 16);
    tls.insert(tls.end(), sha1, sha1 + 20);
    uint8_t prefix[HASH_DIGEST_INFO_PREFIX_MAX];
    const uint8_t plen = HashDigestInfoPrefix(HASH_SHA256, prefix);
    Bytes info(prefix, prefix + plen);
    info.insert(info.end(), sha256, sha256 + 32);
    Bytes longer = info;
    longer.push_back(0x00);
    Bytes prefixed = info;
    prefixed.insert(prefixed.begin(), 0x00);
    struct Row {
        const char* what;
        uint32_t hashId;
        Bytes content;
        ResultCode rc;
    };
    const Row rows[] = {
        {"MD5 || SHA-1 without DigestInfo", HASH_MD5_SHA1, tls, RESULT_OK},
        {"DigestInfo and digest", HASH_SHA256, info, RESULT_OK},
        {"one byte more", HASH_SHA256, longer, RESULT_VERIFY_FAILED},
        {"one byte in front", HASH_SHA256, prefixed, RESULT_VERIFY_FAILED},
        {"the digest alone", HASH_SHA256, Bytes(sha256, sha256 + 32), RESULT_VERIFY_FAILED},
        {"a hash without DigestInfo", HASH_RIPEMD160, info, RESULT_INVALID_ARGUMENT},
    };
    for (const Row& r : rows) {
        const Bytes s = signContent(r.content);
        EXPECT_EQ(KeyBlobVerify(&pub, 0, r.hashId, data.data(), 3, s.data(), 128), r.rc) << r.what;
    }
    // Not a type-1 block at all.
    Bytes raw(128, 0);
    raw[127] = 5;
    Bytes s(128);
    ASSERT_EQ(RsaPrivateEncryptRecord(128, &blob.body.rsa, raw.data(), s.data()), RESULT_OK);
    EXPECT_EQ(KeyBlobVerify(&pub, 0, HASH_SHA256, data.data(), 3, s.data(), 128), RESULT_BAD_DATA);

    // The published PKCS#1 v1.5 signature verifies through the blob.
    KeyBlob nist;
    std::memset(&nist, 0, sizeof(nist));
    nist.keyType = KEY_RSA;
    nist.size = 128;
    nist.body.rsa.exponentLength = 3;
    rsa_test::Put(nist.body.rsa.e, "010001");
    rsa_test::Put(nist.body.rsa.n, rsa_vectors::kSigGenN);
    const Bytes msg = FromHex(rsa_vectors::kSigGenMessage);
    const Bytes nistSig = FromHex(rsa_vectors::kSigGenSignature);
    EXPECT_EQ(
        KeyBlobVerify(&nist, 0, HASH_SHA256, msg.data(), uint32_t(msg.size()), nistSig.data(), 128),
        RESULT_OK);
}

TEST_F(KeyBlobTest, RsaSignaturesEqualOpenSsl) {
    for (uint32_t size : {128u, 256u}) {
        const KeyBlob& blob = rsa_test::GeneratedBlob(size);
        rsa_test::PkeyPtr key = rsa_test::ToEvp(blob, true);
        ASSERT_TRUE(key);
        const Bytes data = PatternBytes(64, size);
        Bytes sig(size);
        uint32_t sigLen = size;
        ASSERT_EQ(KeyBlobSign(&blob, HASH_SHA256, data.data(), 64, sig.data(), &sigLen), RESULT_OK);
        const Bytes digest = EvpDigest(EVP_sha256(), data);
        EXPECT_EQ(ToHex(sig),
                  ToHex(rsa_test::EvpSign(key.get(), EVP_sha256(), digest, RSA_PKCS1_PADDING)));
        Bytes pkcs1(size);
        uint32_t pkcs1Len = size;
        ASSERT_EQ(KeyBlobSignPkcs1(&blob, HASH_SHA256, digest.data(), pkcs1.data(), &pkcs1Len),
                  RESULT_OK);
        EXPECT_EQ(pkcs1, sig);
    }
}

// ---------------------------------------------------------------------------
// Refusals, as a table of key types and operations

TEST_F(KeyBlobTest, RefusalsTable) {
    const KeyBlob rsa = rsa_test::PublishedBlob();
    const KeyBlob sm2 = Generate(kKeyCases[2]);
    const KeyBlob p256 = Generate(kKeyCases[5]);
    auto withType = [](KeyBlob b, uint32_t type) {
        b.keyType = type;
        return b;
    };
    auto withSize = [](KeyBlob b, uint32_t size) {
        b.size = size;
        return b;
    };
    KeyBlob wideExponent = rsa;
    wideExponent.body.rsa.exponentLength = 600;
    const KeyBlob explicitCurve = withType(p256, KEY_ECC_EXPLICIT);
    const Bytes data = FromText("data");
    const Bytes digest = PatternBytes(64, 1);
    uint8_t out[1024];
    Bytes input(128, 0);
    input[127] = 7;
    struct Row {
        const char* what;
        std::function<ResultCode(uint32_t*)> call;
        ResultCode rc;
        uint32_t stored; // what a size query leaves in the length (0: not checked)
    };
    const Row rows[] = {
        // Key types outside the table.
        {"type 0 signs",
         [&](uint32_t* n) {
             KeyBlob b = withType(rsa, 0);
             return KeyBlobSign(&b, HASH_SHA256, data.data(), 4, out, n);
         },
         RESULT_UNSUPPORTED_ALGORITHM, 0},
        {"type 3 verifies",
         [&](uint32_t*) {
             KeyBlob b = withType(p256, KEY_ECDSA);
             return KeyBlobVerify(&b, 0, HASH_SHA256, data.data(), 4, out, 64);
         },
         RESULT_UNSUPPORTED_ALGORITHM, 0},
        {"type 3 generates",
         [&](uint32_t*) {
             KeyBlob b = withType(p256, KEY_ECDSA);
             return KeyBlobGenerate(&b);
         },
         RESULT_UNSUPPORTED_ALGORITHM, 0},
        {"type 0x106 encrypts",
         [&](uint32_t* n) {
             KeyBlob b = withType(p256, 0x106);
             return KeyBlobEncrypt(&b, input.data(), 32, out, n);
         },
         RESULT_UNSUPPORTED_ALGORITHM, 0},
        {"type 0x100 signs a digest",
         [&](uint32_t* n) {
             KeyBlob b = withType(p256, KEY_ECC);
             return KeyBlobSignDigest(&b, digest.data(), out, n);
         },
         RESULT_UNSUPPORTED_ALGORITHM, 0},
        // Explicit curves have no cached group.
        {"explicit: sign digest",
         [&](uint32_t* n) { return KeyBlobSignDigest(&explicitCurve, digest.data(), out, n); },
         RESULT_OUT_OF_MEMORY, 0},
        {"explicit: verify digest",
         [&](uint32_t*) {
             return KeyBlobVerifyDigest(&explicitCurve, HASH_SHA256, digest.data(), out, 64);
         },
         RESULT_OUT_OF_MEMORY, 0},
        {"explicit: sign",
         [&](uint32_t* n) {
             return KeyBlobSign(&explicitCurve, HASH_SHA256, data.data(), 4, out, n);
         },
         RESULT_OUT_OF_MEMORY, 0},
        {"explicit: generate",
         [&](uint32_t*) {
             KeyBlob b = explicitCurve;
             return KeyBlobGenerate(&b);
         },
         RESULT_OUT_OF_MEMORY, 0},
        {"explicit: verify",
         [&](uint32_t*) {
             return KeyBlobVerify(&explicitCurve, 0, HASH_SHA256, data.data(), 4, out, 64);
         },
         RESULT_INVALID_ARGUMENT, 0},
        // SM2.
        {"SM2 signs with SHA-256",
         [&](uint32_t* n) { return KeyBlobSign(&sm2, HASH_SHA256, data.data(), 4, out, n); },
         RESULT_INVALID_ARGUMENT, 0},
        {"SM2 of size 31 signs",
         [&](uint32_t* n) {
             KeyBlob b = withSize(sm2, 31);
             return KeyBlobSign(&b, HASH_SM3, data.data(), 4, out, n);
         },
         RESULT_INVALID_ARGUMENT, 0},
        {"SM2 size query",
         [&](uint32_t* n) { return KeyBlobSign(&sm2, HASH_SM3, data.data(), 4, nullptr, n); },
         RESULT_OK, 64},
        {"SM2 63-byte signature",
         [&](uint32_t*) { return KeyBlobVerifyDigest(&sm2, HASH_SM3, digest.data(), out, 63); },
         RESULT_INVALID_ARGUMENT, 0},
        {"SM2 65-byte signature",
         [&](uint32_t*) { return KeyBlobVerifyDigest(&sm2, HASH_SM3, digest.data(), out, 65); },
         RESULT_INVALID_ARGUMENT, 0},
        {"SM2 digest with SHA-256",
         [&](uint32_t*) { return KeyBlobVerifyDigest(&sm2, HASH_SHA256, digest.data(), out, 64); },
         RESULT_INVALID_ARGUMENT, 0},
        {"SM2 of size 64 encrypts",
         [&](uint32_t* n) {
             KeyBlob b = withSize(sm2, 64);
             return KeyBlobEncrypt(&b, input.data(), 16, out, n);
         },
         RESULT_INVALID_ARGUMENT, 0},
        // RSA.
        {"RSA input one byte short",
         [&](uint32_t* n) { return KeyBlobEncrypt(&rsa, input.data(), 127, nullptr, n); },
         RESULT_INVALID_ARGUMENT, 0},
        {"RSA encrypt size query",
         [&](uint32_t* n) { return KeyBlobEncrypt(&rsa, input.data(), 128, nullptr, n); },
         RESULT_OK, 128},
        {"RSA encrypt short buffer",
         [&](uint32_t* n) {
             *n = 127;
             return KeyBlobEncrypt(&rsa, input.data(), 128, out, n);
         },
         RESULT_BUFFER_TOO_SMALL, 128},
        {"RSA signature of another length",
         [&](uint32_t*) { return KeyBlobVerifyDigest(&rsa, HASH_SHA256, digest.data(), out, 127); },
         RESULT_INVALID_ARGUMENT, 0},
        {"RSA size 1000",
         [&](uint32_t* n) {
             KeyBlob b = withSize(rsa, 1000);
             return KeyBlobSignDigest(&b, input.data(), out, n);
         },
         RESULT_INVALID_ARGUMENT, 0},
        {"RSA size 1000 signs PKCS#1",
         [&](uint32_t* n) {
             KeyBlob b = withSize(rsa, 1000);
             return KeyBlobSignPkcs1(&b, HASH_SHA256, digest.data(), out, n);
         },
         RESULT_INVALID_ARGUMENT, 0},
        {"RSA size 1000 decrypts",
         [&](uint32_t* n) {
             KeyBlob b = withSize(rsa, 1000);
             return KeyBlobDecrypt(&b, input.data(), 1000, out, n);
         },
         RESULT_INVALID_ARGUMENT, 0},
        {"RSA exponent wider than its field",
         [&](uint32_t* n) { return KeyBlobEncrypt(&wideExponent, input.data(), 128, out, n); },
         RESULT_INVALID_ARGUMENT, 0},
        {"RSA PKCS#1 of a hash without prefix",
         [&](uint32_t* n) { return KeyBlobSignPkcs1(&rsa, HASH_MD5_SHA1, digest.data(), out, n); },
         RESULT_INVALID_ARGUMENT, 0},
        {"RSA sign without a length",
         [&](uint32_t*) { return KeyBlobSign(&rsa, HASH_SHA256, data.data(), 4, out, nullptr); },
         RESULT_INVALID_ARGUMENT, 0},
        // Curve keys.
        {"P-256 of size 31 signs a digest",
         [&](uint32_t* n) {
             KeyBlob b = withSize(p256, 31);
             return KeyBlobSignDigest(&b, digest.data(), out, n);
         },
         RESULT_INVALID_ARGUMENT, 0},
        {"P-256 of size 31 signs",
         [&](uint32_t* n) {
             KeyBlob b = withSize(p256, 31);
             return KeyBlobSign(&b, HASH_SHA256, data.data(), 4, out, n);
         },
         RESULT_INVALID_ARGUMENT, 0},
        {"P-256 63-byte signature",
         [&](uint32_t*) { return KeyBlobVerify(&p256, 0, HASH_SHA256, data.data(), 4, out, 63); },
         RESULT_INVALID_ARGUMENT, 0},
        {"P-256 sign size query",
         [&](uint32_t* n) { return KeyBlobSign(&p256, HASH_SHA256, data.data(), 4, nullptr, n); },
         RESULT_OK, 64},
        {"P-256 public key fails even a size query",
         [&](uint32_t* n) {
             KeyBlob b = PublicOnly(p256);
             return KeyBlobSignDigest(&b, digest.data(), nullptr, n);
         },
         RESULT_INVALID_ARGUMENT, 0},
        // Arguments.
        {"no blob", [&](uint32_t* n) { return KeyBlobSignDigest(nullptr, digest.data(), out, n); },
         RESULT_INVALID_ARGUMENT, 0},
        {"neither output nor length",
         [&](uint32_t*) { return KeyBlobSignDigest(&rsa, input.data(), nullptr, nullptr); },
         RESULT_INVALID_ARGUMENT, 0},
        {"verify without data",
         [&](uint32_t*) { return KeyBlobVerify(&rsa, 0, HASH_SHA256, data.data(), 0, out, 128); },
         RESULT_INVALID_ARGUMENT, 0},
        {"encrypt without a length",
         [&](uint32_t*) { return KeyBlobEncrypt(&rsa, input.data(), 128, out, nullptr); },
         RESULT_INVALID_ARGUMENT, 0},
    };
    for (const Row& r : rows) {
        uint32_t length = sizeof(out);
        EXPECT_EQ(r.call(&length), r.rc) << r.what;
        if (r.stored) {
            EXPECT_EQ(length, r.stored) << r.what;
        }
    }
}

TEST_F(KeyBlobTest, Sm2DigestMessageForms) {
    const KeyBlob sm2 = Generate(kKeyCases[2]);
    const Bytes data = FromText("message");
    uint8_t e[32], plain[32], want[32];
    ASSERT_EQ(Sm2DigestMessage(1, &sm2, data.data(), 7, e), 32u);
    ASSERT_EQ(Sm2HashMessage(sm2.body.sm2.x, 1, data.data(), 7, want), RESULT_OK);
    EXPECT_EQ(ToHex(e, 32), ToHex(want, 32));
    ASSERT_EQ(Sm2DigestMessage(0, nullptr, data.data(), 7, plain), 32u);
    HashData(HASH_SM3, data.data(), 7, want);
    EXPECT_EQ(ToHex(plain, 32), ToHex(want, 32));
    KeyBlob rsa = rsa_test::PublishedBlob();
    EXPECT_EQ(Sm2DigestMessage(1, &rsa, data.data(), 7, e), 0u) << "Z needs an SM2 blob";
    KeyBlob wrongSize = sm2;
    wrongSize.size = 33;
    EXPECT_EQ(Sm2DigestMessage(1, &wrongSize, data.data(), 7, e), 0u);
    EXPECT_EQ(Sm2DigestMessage(0, nullptr, data.data(), 0, e), 0u);
    EXPECT_EQ(Sm2DigestMessage(0, nullptr, data.data(), 7, nullptr), 0u);
    // Verification follows the caller's Z flag.
    Bytes sig(64);
    uint32_t sigLen = 64;
    ASSERT_EQ(KeyBlobSign(&sm2, HASH_SM3, data.data(), 7, sig.data(), &sigLen), RESULT_OK);
    EXPECT_EQ(KeyBlobVerify(&sm2, 1, HASH_SM3, data.data(), 7, sig.data(), 64), RESULT_OK);
    EXPECT_EQ(KeyBlobVerify(&sm2, 0, HASH_SM3, data.data(), 7, sig.data(), 64),
              RESULT_VERIFY_FAILED);
}

} // namespace
