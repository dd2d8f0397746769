// The RSA key object is freed with its own (deprecated) free function.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "common/crypto/rsa.h"

#include <cstring>
#include <functional>
#include <memory>

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include "common/base/core.h"
#include "common/crypto/digest.h"
#include "common/crypto/padding.h"
#include "common/crypto/random_internal.h"
#include "common/crypto/rsa_test_support.h"
#include "tests/support/test_support.h"

using namespace rsa_test;

namespace {

struct BnDeleter {
    void operator()(BIGNUM* b) const { BnFree(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;

Bn Hex(const char* hex) {
    BIGNUM* b = nullptr;
    BN_hex2bn(&b, hex);
    return Bn(b);
}
std::string HexOf(const BIGNUM* b) {
    char* s = BN_bn2hex(b);
    std::string out = s ? s : "";
    OPENSSL_free(s);
    // Whole bytes come out; the expectations are written without the
    // leading zero digit.
    while (out.size() > 1 && out[0] == '0')
        out.erase(0, 1);
    return out;
}

// A value below n of size bytes (the top byte kept small).
Bytes BelowModulus(uint32_t size, uint32_t seed) {
    Bytes x = PatternBytes(size, seed);
    x[0] = 0x01;
    return x;
}

// Takes the random pool away for the length of a test, so that every draw
// fails.
class NoRandomPool {
public:
    NoRandomPool() : saved_(RandGlobalReplaceForTest(nullptr)) {}
    ~NoRandomPool() { RandGlobalReplaceForTest(saved_); }

private:
    RandPool* saved_;
};

// ---------------------------------------------------------------------------
// Numbers

TEST(RsaNumbers, BytesToUint32Table) {
    struct Row {
        const char* hex;
        uint32_t value;
    };
    const Row rows[] = {
        {"010001", 65537},
        {"00010001", 65537},
        {"0000010001", 65537}, // leading zero bytes are allowed beyond four
        {"0100000000", 0},     // 2^32 does not fit: read as 0
        {"FFFFFFFF", 0xFFFFFFFF},
        {"03", 3},
        {"00", 0},
    };
    for (const Row& r : rows) {
        const Bytes b = FromHex(r.hex);
        EXPECT_EQ(BytesToUint32(b.data(), uint32_t(b.size())), r.value) << r.hex;
    }
    EXPECT_EQ(BytesToUint32(nullptr, 4), 0u);
}

TEST(BigNumbers, ToBytesFixedTable) {
    struct Row {
        const char* value;
        uint32_t width;
        const char* bytes;
    };
    const Row rows[] = {
        {"010203", 2, "0203"}, // a longer number keeps its low-order bytes
        {"010203", 3, "010203"},
        {"010203", 4, "00010203"}, // left-padded
        {"0", 3, "000000"},
    };
    for (const Row& r : rows) {
        Bn a = Hex(r.value);
        Bytes out(r.width + 1, kSentinel);
        ASSERT_EQ(BnToBytesFixed(a.get(), out.data(), r.width), RESULT_OK) << r.value;
        EXPECT_EQ(ToHex(out.data(), r.width), ToHex(FromHex(r.bytes))) << r.value;
        EXPECT_EQ(out[r.width], kSentinel) << r.value << ": wrote past the width";
    }
    uint8_t out[4];
    EXPECT_EQ(BnToBytesFixed(nullptr, out, 4), RESULT_INVALID_ARGUMENT);
}

TEST(BigNumbers, SubFixedCompareAndNull) {
    Bn one = Hex("1"), two = Hex("2"), five = Hex("5");
    uint8_t borrow = 9;
    Bn r(BnSubFixed(one.get(), 1, two.get(), 1, nullptr, &borrow));
    ASSERT_TRUE(r);
    EXPECT_EQ(HexOf(r.get()), "FF"); // 1 + 2^8 - 2
    EXPECT_EQ(borrow, 1);
    // The width grows to the longer number: 0x0100 - 2 on two bytes.
    Bn big = Hex("100");
    r.reset(BnSubFixed(big.get(), 1, two.get(), 1, nullptr, &borrow));
    EXPECT_EQ(HexOf(r.get()), "FE");
    EXPECT_EQ(borrow, 0);
    r.reset(BnSubFixed(two.get(), 1, big.get(), 1, nullptr, &borrow));
    EXPECT_EQ(HexOf(r.get()), "FF02"); // 2 + 2^16 - 0x100
    EXPECT_EQ(borrow, 1);
    EXPECT_EQ(BnSubFixed(one.get(), 1, two.get(), 1, nullptr, nullptr), nullptr);

    EXPECT_EQ(BnCompare(nullptr, five.get()), -1);
    EXPECT_EQ(BnCompare(five.get(), nullptr), 1);
    EXPECT_EQ(BnCompare(nullptr, nullptr), 0);
    EXPECT_LT(BnCompare(two.get(), five.get()), 0);

    // BnModSub: (1 - 2 on one byte) mod 5 = 255 mod 5.
    r.reset(BnModSub(one.get(), 1, two.get(), 1, five.get(), nullptr));
    EXPECT_EQ(HexOf(r.get()), "0");
}

TEST(BigNumbers, ArithmeticTable) {
    Bn a = Hex("123456789ABCDEF"), b = Hex("FEDCBA987"), m = Hex("FFFFFFFB");
    Bn r(BnAdd(a.get(), b.get(), nullptr));
    EXPECT_EQ(HexOf(r.get()), "123457777777776");
    r.reset(BnMul(a.get(), b.get(), nullptr));
    EXPECT_EQ(HexOf(r.get()), "121FA00AD70A3D5F94116009");
    r.reset(BnMod(a.get(), m.get(), nullptr));
    EXPECT_EQ(HexOf(r.get()), "8F5C28F2");
    r.reset(BnModAdd(a.get(), b.get(), m.get(), nullptr));
    EXPECT_EQ(HexOf(r.get()), "7D27D2C9");
    r.reset(BnModMul(a.get(), b.get(), m.get(), nullptr));
    EXPECT_EQ(HexOf(r.get()), "8C5B33FC");
    Bn three = Hex("3");
    r.reset(BnModExp(b.get(), three.get(), m.get(), nullptr));
    EXPECT_EQ(HexOf(r.get()), "B9D603D");
    r.reset(BnModInverse(b.get(), m.get(), nullptr));
    Bn check(BnModMul(r.get(), b.get(), m.get(), nullptr));
    EXPECT_EQ(HexOf(check.get()), "1");

    // A given result number receives the value and is the one returned.
    Bn given(BnNew());
    EXPECT_EQ(BnAdd(a.get(), b.get(), given.get()), given.get());
    EXPECT_EQ(BnAddWord(given.get(), 10), given.get());
    EXPECT_EQ(HexOf(given.get()), "123457777777780");

    Bn q(BnNew()), rem(BnNew()), zero = Hex("0");
    ASSERT_EQ(BnDivMod(q.get(), rem.get(), a.get(), b.get()), RESULT_OK);
    EXPECT_EQ(HexOf(q.get()), "124924");
    EXPECT_EQ(HexOf(rem.get()), "91A3277F3");
    EXPECT_EQ(BnDivMod(q.get(), rem.get(), a.get(), zero.get()), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(BnDivMod(nullptr, rem.get(), a.get(), b.get()), RESULT_INVALID_ARGUMENT);

    // No inverse: null, and the given number is not freed.
    Bn six = Hex("6"), nine = Hex("9");
    EXPECT_EQ(BnModInverse(six.get(), nine.get(), given.get()), nullptr);
    EXPECT_EQ(BnIsZero(zero.get()), 1);
    EXPECT_EQ(BnIsZero(six.get()), 0);
    EXPECT_EQ(BnBitCount(b.get()), 36u);
    EXPECT_EQ(BnByteCount(b.get()), 5u);
    EXPECT_EQ(BnFromBytes(nullptr, 3, nullptr), nullptr);
}

TEST(BigNumbers, ExtendedGcdTable) {
    struct Row {
        const char *a, *b, *g;
    };
    const Row rows[] = {
        {"F0", "2D", "F"}, // 240, 45: g = 15
        {"11", "5", "1"},  // coprime
        {"6", "3", "3"},   // b divides a: b / g = 1, s = 0
        {"10001", "FFFFFFFB", "1"},
    };
    for (const Row& r : rows) {
        Bn a = Hex(r.a), b = Hex(r.b), s(BnNew()), t(BnNew());
        Bn g(BnExtendedGcd(a.get(), b.get(), nullptr, s.get(), t.get()));
        ASSERT_TRUE(g) << r.a;
        EXPECT_EQ(HexOf(g.get()), r.g) << r.a;
        // a s + b t = g
        Bn as(BnMul(a.get(), s.get(), nullptr)), bt(BnMul(b.get(), t.get(), nullptr));
        Bn sum(BnAdd(as.get(), bt.get(), nullptr));
        EXPECT_EQ(BnCompare(sum.get(), g.get()), 0) << r.a;
    }
}

// ---------------------------------------------------------------------------
// Key generation and records

TEST(RsaKeys, GenerateKeyPartsRefusesOtherSizes) {
    uint8_t buf[8][512];
    for (uint32_t bits : {0u, 512u, 1536u, 3072u, 8192u, 2047u}) {
        EXPECT_EQ(RsaGenerateKeyParts(bits, buf[0], buf[1], buf[2], buf[3], buf[4], buf[5], buf[6],
                                      buf[7]),
                  RESULT_INVALID_ARGUMENT)
            << bits;
    }
    EXPECT_EQ(
        RsaGenerateKeyParts(2048, buf[0], nullptr, buf[2], buf[3], buf[4], buf[5], buf[6], buf[7]),
        RESULT_INVALID_ARGUMENT);
}

TEST(RsaKeys, GenerateKeyPartsWritesAConsistentKey) {
    Bytes n(256, kSentinel), e(4 + 1, kSentinel), d(256), p(128 + 1, kSentinel), q(128), dp(128),
        dq(128), qinv(128);
    ASSERT_EQ(RsaGenerateKeyParts(2048, n.data(), e.data(), d.data(), p.data(), q.data(), dp.data(),
                                  dq.data(), qinv.data()),
              RESULT_OK);
    EXPECT_EQ(ToHex(e.data(), 4), "00010001");
    EXPECT_EQ(e[4], kSentinel);
    EXPECT_EQ(p[128], kSentinel) << "a CRT value is bits / 16 bytes";
    EXPECT_GE(n[0], 0x80) << "a full 2048-bit modulus";
    // p q = n, and every form of the private operation inverts the public one.
    Bn pb(BnFromBytes(p.data(), 128, nullptr)), qb(BnFromBytes(q.data(), 128, nullptr));
    Bn nb(BnMul(pb.get(), qb.get(), nullptr));
    Bytes nn(256);
    ASSERT_EQ(BnToBytesFixed(nb.get(), nn.data(), 256), RESULT_OK);
    EXPECT_EQ(ToHex(nn), ToHex(n.data(), 256));
    const Bytes x = BelowModulus(256, 7);
    Bytes c(256), back(256);
    ASSERT_EQ(RsaPublicEncryptNe(256, n.data(), 65537, x.data(), c.data()), RESULT_OK);
    ASSERT_EQ(RsaPrivateDecryptCrt(256, p.data(), q.data(), dp.data(), dq.data(), qinv.data(),
                                   c.data(), back.data()),
              RESULT_OK);
    EXPECT_EQ(back, x);
    ASSERT_EQ(RsaPrivateDecryptNed(256, d.data(), n.data(), 65537, c.data(), back.data()),
              RESULT_OK);
    EXPECT_EQ(back, x);
}

TEST(RsaKeys, GenerationFailsWithoutRandomness) {
    NoRandomPool none;
    RsaPrivateRecord record;
    EXPECT_EQ(RsaRecordGenerate(128, 65537, &record), RESULT_FAILED);
    EXPECT_EQ(MemIsFilledWith(&record, 0, sizeof(record)), 0) << "no key is left behind";
}

TEST(RsaKeys, RecordExportExponentLengthTable) {
    const KeyBlob blob = PublishedBlob();
    struct KeyDeleter {
        void operator()(RSA* r) const { RSA_free(r); }
    };
    std::unique_ptr<RSA, KeyDeleter> key(RsaRecordImport(128, &blob.body.rsa));
    ASSERT_TRUE(key);
    struct Row {
        uint32_t wanted, length;
        const char* e;
    };
    const Row rows[] = {
        {4, 4, "00010001"},
        {8, 8, "0000000000010001"},
        {1, 3, "010001"},   // raised to e's own length
        {255, 3, "010001"}, // e's own length
    };
    for (const Row& r : rows) {
        RsaPrivateRecord out;
        ASSERT_EQ(RsaRecordExport(key.get(), r.wanted, &out), 1) << r.wanted;
        EXPECT_EQ(out.exponentLength, r.length) << r.wanted;
        EXPECT_EQ(ToHex(out.e, r.length), ToHex(FromHex(r.e))) << r.wanted;
        EXPECT_EQ(std::memcmp(out.n, blob.body.rsa.n, 128), 0);
        EXPECT_EQ(std::memcmp(out.qinv, blob.body.rsa.qinv, 64), 0);
        EXPECT_EQ(MemIsFilledWith(out.n + 128, 0, 512 - 128), 0) << "zero beyond the number";
    }
    RsaPrivateRecord out;
    EXPECT_EQ(RsaRecordExport(key.get(), 600, &out), 0) << "an exponent wider than its field";
}

TEST(RsaKeys, RecordFromPrimesMatchesThePublishedKey) {
    const KeyBlob published = PublishedBlob();
    const RsaPrivateRecord& want = published.body.rsa;
    KeyBlob blob;
    std::memset(&blob, kSentinel, sizeof(blob));
    ASSERT_EQ(RsaKeyBlobFromPrimes(65537, want.p, want.q, 128, &blob), RESULT_OK);
    EXPECT_EQ(blob.keyType, KEY_RSA);
    EXPECT_EQ(blob.size, 128u);
    const RsaPrivateRecord& got = blob.body.rsa;
    EXPECT_EQ(got.exponentLength, 4u);
    EXPECT_EQ(ToHex(got.n, 128), ToHex(want.n, 128));
    EXPECT_EQ(ToHex(got.dp, 64), ToHex(want.dp, 64));
    EXPECT_EQ(ToHex(got.dq, 64), ToHex(want.dq, 64));
    EXPECT_EQ(ToHex(got.qinv, 64), ToHex(want.qinv, 64));
    EXPECT_EQ(MemIsFilledWith(got.qinv + 64, 0, 256 - 64), 0) << "the blob was zeroed first";
    // d may be reduced by another modulus than the published one; it must
    // give the same signatures.
    const Bytes x = BelowModulus(128, 3);
    Bytes a(128), b(128);
    ASSERT_EQ(RsaPrivateEncryptRecord(128, &got, x.data(), a.data()), RESULT_OK);
    ASSERT_EQ(RsaPrivateEncryptRecord(128, &want, x.data(), b.data()), RESULT_OK);
    EXPECT_EQ(a, b);
}

TEST(RsaKeys, FromPrimesRefusals) {
    const KeyBlob published = PublishedBlob();
    const RsaPrivateRecord& k = published.body.rsa;
    Bytes composite(k.p, k.p + 64);
    composite[63] ^= 0x01; // even: not a prime
    RsaPrivateRecord out;
    struct Row {
        const char* what;
        uint32_t size;
        const uint8_t *p, *q;
        uint32_t e;
        ResultCode rc;
    };
    const Row rows[] = {
        {"composite p", 128, composite.data(), k.q, 65537, RESULT_BAD_DATA},
        {"even e", 128, k.p, k.q, 65536, RESULT_BAD_DATA},
        {"e = 1", 128, k.p, k.q, 1, RESULT_BAD_DATA},
        {"size 256 for 512-bit primes", 256, k.p, k.q, 65537, RESULT_BAD_DATA},
        {"unsupported size", 100, k.p, k.q, 65537, RESULT_INVALID_ARGUMENT},
        {"no q", 128, k.p, nullptr, 65537, RESULT_INVALID_ARGUMENT},
    };
    for (const Row& r : rows)
        EXPECT_EQ(RsaRecordFromPrimes(r.size, r.p, r.q, r.e, &out), r.rc) << r.what;
    KeyBlob blob;
    EXPECT_EQ(RsaKeyBlobFromPrimes(65537, k.p, k.q, 200, &blob), RESULT_INVALID_ARGUMENT);
}

// ---------------------------------------------------------------------------
// Raw operations

TEST(RsaRaw, EveryFormOfThePublishedKeyAgrees) {
    const KeyBlob blob = PublishedBlob();
    const RsaPrivateRecord& k = blob.body.rsa;
    // The published PSS signature is the private operation on its encoded
    // message: EM = s^e, and the private forms take EM back to s.
    const Bytes s = FromHex(rsa_vectors::kPssSignature11);
    Bytes em(128);
    ASSERT_EQ(RsaPublicEncryptNe(128, k.n, 65537, s.data(), em.data()), RESULT_OK);
    EXPECT_EQ(em[127], 0xBC);
    Bytes again(128);
    ASSERT_EQ(RsaPublicRaw(128, k.n, k.e, 4, s.data(), again.data()), RESULT_OK);
    EXPECT_EQ(again, em);
    ASSERT_EQ(RsaPublicRawAlt(128, k.n, k.e, 4, s.data(), again.data()), RESULT_OK);
    EXPECT_EQ(again, em);
    ASSERT_EQ(RsaPublicDecryptNe(128, k.n, 65537, s.data(), again.data()), RESULT_OK);
    EXPECT_EQ(again, em) << "encrypt and decrypt differ only in name";

    using PrivateOp = std::function<ResultCode(const uint8_t*, uint8_t*)>;
    const struct {
        const char* what;
        PrivateOp op;
    } forms[] = {
        {"record encrypt",
         [&](auto in, auto out) { return RsaPrivateEncryptRecord(128, &k, in, out); }},
        {"record decrypt",
         [&](auto in, auto out) { return RsaPrivateDecryptRecord(128, &k, in, out); }},
        {"ned encrypt",
         [&](auto in, auto out) { return RsaPrivateEncryptNed(128, k.d, k.n, 65537, in, out); }},
        {"ned decrypt",
         [&](auto in, auto out) { return RsaPrivateDecryptNed(128, k.d, k.n, 65537, in, out); }},
        {"crt encrypt",
         [&](auto in, auto out) {
             return RsaPrivateEncryptCrt(128, k.p, k.q, k.dp, k.dq, k.qinv, in, out);
         }},
        {"crt decrypt",
         [&](auto in, auto out) {
             return RsaPrivateDecryptCrt(128, k.p, k.q, k.dp, k.dq, k.qinv, in, out);
         }},
        {"raw nd", [&](auto in, auto out) { return RsaPrivateRawNd(128, k.n, k.d, in, out); }},
        {"raw crt",
         [&](auto in, auto out) {
             return RsaPrivateRawCrt(128, k.p, k.q, k.dp, k.dq, k.qinv, in, out);
         }},
    };
    for (const auto& f : forms) {
        Bytes out(128, kSentinel);
        ASSERT_EQ(f.op(em.data(), out.data()), RESULT_OK) << f.what;
        EXPECT_EQ(ToHex(out), ToHex(s)) << f.what;
        // In place.
        Bytes inPlace = em;
        ASSERT_EQ(f.op(inPlace.data(), inPlace.data()), RESULT_OK) << f.what;
        EXPECT_EQ(inPlace, s) << f.what << " in place";
    }
}

TEST(RsaRaw, RefusalsTable) {
    const KeyBlob blob = PublishedBlob();
    const RsaPrivateRecord& k = blob.body.rsa;
    const Bytes n(k.n, k.n + 128);
    Bytes nPlusOne = n;
    nPlusOne[127]++;
    const Bytes x = BelowModulus(128, 1);
    const Bytes e5 = FromHex("0000010001"), eBig = FromHex("0100000000");
    KeyBlob pub = PublicOnly(blob);
    RsaPrivateRecord dTooBig = k;
    std::memcpy(dTooBig.d, k.n, 128);
    RsaPrivateRecord noCrt = k;
    std::memset(noCrt.qinv, 0, sizeof(noCrt.qinv));
    RsaPrivateRecord longExponent = k;
    longExponent.exponentLength = 5;
    RsaPrivateRecord noExponent = k;
    noExponent.exponentLength = 0;
    // 1024-bit modulus in a 256-byte field: a key of another size.
    Bytes shortN(256, 0);
    std::memcpy(shortN.data() + 128, k.n, 128);
    Bytes in256(256, 0);
    in256[255] = 2;
    Bytes out(256);
    const Bytes zeros(128, 0);
    struct Row {
        const char* what;
        std::function<ResultCode()> call;
        ResultCode rc;
    };
    const Row rows[] = {
        {"input equal to n",
         [&] { return RsaPublicEncryptNe(128, k.n, 65537, n.data(), out.data()); },
         RESULT_BAD_DATA},
        {"input above n",
         [&] { return RsaPrivateDecryptRecord(128, &k, nPlusOne.data(), out.data()); },
         RESULT_BAD_DATA},
        {"five-byte exponent 65537",
         [&] { return RsaPublicRaw(128, k.n, e5.data(), 5, x.data(), out.data()); }, RESULT_OK},
        {"exponent reading as 0",
         [&] { return RsaPublicRaw(128, k.n, eBig.data(), 5, x.data(), out.data()); },
         RESULT_INVALID_ARGUMENT},
        {"exponent length 0", [&] { return RsaPublicRaw(128, k.n, k.e, 0, x.data(), out.data()); },
         RESULT_INVALID_ARGUMENT},
        {"exponent value 0", [&] { return RsaPublicEncryptNe(128, k.n, 0, x.data(), out.data()); },
         RESULT_INVALID_ARGUMENT},
        {"size 255", [&] { return RsaPublicRaw(255, k.n, k.e, 4, x.data(), out.data()); },
         RESULT_INVALID_ARGUMENT},
        {"size 64", [&] { return RsaPrivateDecryptRecord(64, &k, x.data(), out.data()); },
         RESULT_INVALID_ARGUMENT},
        {"null input", [&] { return RsaPublicRaw(128, k.n, k.e, 4, nullptr, out.data()); },
         RESULT_INVALID_ARGUMENT},
        {"null n", [&] { return RsaPrivateRawNd(128, nullptr, k.d, x.data(), out.data()); },
         RESULT_INVALID_ARGUMENT},
        {"null record", [&] { return RsaPrivateEncryptRecord(128, nullptr, x.data(), out.data()); },
         RESULT_INVALID_ARGUMENT},
        // A public key's record has no private exponent and never signs.
        {"public record signs",
         [&] { return RsaPrivateEncryptRecord(128, &pub.body.rsa, x.data(), out.data()); },
         RESULT_INVALID_ARGUMENT},
        {"public record decrypts",
         [&] { return RsaPrivateDecryptRecord(128, &pub.body.rsa, x.data(), out.data()); },
         RESULT_INVALID_ARGUMENT},
        {"d = 0 with n",
         [&] { return RsaPrivateEncryptNed(128, zeros.data(), k.n, 65537, x.data(), out.data()); },
         RESULT_INVALID_ARGUMENT},
        {"d = n", [&] { return RsaPrivateEncryptRecord(128, &dTooBig, x.data(), out.data()); },
         RESULT_INVALID_ARGUMENT},
        {"zero CRT value",
         [&] { return RsaPrivateEncryptRecord(128, &noCrt, x.data(), out.data()); },
         RESULT_INVALID_ARGUMENT},
        {"zero primes",
         [&] {
             return RsaPrivateRawCrt(128, zeros.data(), zeros.data(), k.dp, k.dq, k.qinv, x.data(),
                                     out.data());
         },
         RESULT_INVALID_ARGUMENT},
        {"record exponent length 5",
         [&] { return RsaPrivateEncryptRecord(128, &longExponent, x.data(), out.data()); },
         RESULT_INVALID_ARGUMENT},
        {"record exponent length 0",
         [&] { return RsaPrivateDecryptRecord(128, &noExponent, x.data(), out.data()); },
         RESULT_INVALID_ARGUMENT},
        {"modulus shorter than its field",
         [&] { return RsaPublicEncryptNe(256, shortN.data(), 65537, in256.data(), out.data()); },
         RESULT_BAD_DATA},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.call(), r.rc) << r.what;
}

// ---------------------------------------------------------------------------
// PKCS#1 v1.5

TEST(RsaPkcs1, SignEncodeLayoutTable) {
    const Bytes data = FromText("abc");
    const uint32_t ids[] = {HASH_MD5,    HASH_SHA1, HASH_SHA256,   HASH_SHA384,
                            HASH_SHA512, HASH_SM3,  HASH_SHA3_256, HASH_SHA3_512};
    for (uint32_t size : {128u, 256u, 512u}) {
        for (uint32_t id : ids) {
            Bytes block(size + 1, kSentinel), digest(64, kSentinel);
            ASSERT_EQ(RsaPkcs1SignEncode(size, id, data.data(), 3, block.data(), digest.data()),
                      RESULT_OK)
                << size << " " << std::hex << id;
            uint8_t prefix[HASH_DIGEST_INFO_PREFIX_MAX];
            const uint8_t plen = HashDigestInfoPrefix(id, prefix);
            uint8_t want[64];
            const uint8_t dlen = HashData(id, data.data(), 3, want);
            const uint32_t content = plen + dlen;
            EXPECT_EQ(block[0], 0x00);
            EXPECT_EQ(block[1], 0x01);
            EXPECT_TRUE(AllEqual(block.data() + 2, size - content - 3, 0xFF));
            EXPECT_EQ(block[size - content - 1], 0x00);
            EXPECT_EQ(ToHex(block.data() + size - content, plen), ToHex(prefix, plen));
            EXPECT_EQ(ToHex(block.data() + size - dlen, dlen), ToHex(want, dlen));
            EXPECT_EQ(block[size], kSentinel);
            EXPECT_EQ(ToHex(digest.data(), dlen), ToHex(want, dlen)) << "the digest copy";
        }
    }
    uint8_t block[512];
    struct Row {
        const char* what;
        uint32_t size, id;
        const void* data;
        uint32_t length;
    };
    const Row refusals[] = {
        {"MD5 || SHA-1 has no DigestInfo", 256, HASH_MD5_SHA1, data.data(), 3},
        {"RIPEMD-160", 256, HASH_RIPEMD160, data.data(), 3},
        {"Keccak", 256, HASH_KECCAK_256, data.data(), 3},
        {"raw", 256, HASH_RAW, data.data(), 3},
        {"size 200", 200, HASH_SHA256, data.data(), 3},
        {"no data", 256, HASH_SHA256, nullptr, 3},
        {"length 0", 256, HASH_SHA256, data.data(), 0},
    };
    for (const Row& r : refusals)
        EXPECT_EQ(RsaPkcs1SignEncode(r.size, r.id, r.data, r.length, block, nullptr),
                  RESULT_INVALID_ARGUMENT)
            << r.what;
}

TEST(RsaPkcs1, PublishedSignatureAndExactContent) {
    const Bytes n = FromHex(rsa_vectors::kSigGenN);
    const Bytes msg = FromHex(rsa_vectors::kSigGenMessage);
    const Bytes sig = FromHex(rsa_vectors::kSigGenSignature);
    const Bytes e = FromHex("010001");
    uint8_t expected[HASH_DIGEST_INFO_PREFIX_MAX + 32];
    const uint8_t plen = HashDigestInfoPrefix(HASH_SHA256, expected);
    ASSERT_EQ(HashData(HASH_SHA256, msg.data(), uint32_t(msg.size()), expected + plen), 32);
    EXPECT_EQ(RsaVerifyPkcs1Block(128, n.data(), e.data(), 3, expected, plen + 32, sig.data(), 128),
              RESULT_OK);
    // The digest alone is not the content: what stands in front of it counts.
    EXPECT_EQ(RsaVerifyPkcs1Block(128, n.data(), e.data(), 3, expected + plen, 32, sig.data(), 128),
              RESULT_VERIFY_FAILED);
    Bytes wrong(expected, expected + plen + 32);
    wrong.back() ^= 1;
    EXPECT_EQ(
        RsaVerifyPkcs1Block(128, n.data(), e.data(), 3, wrong.data(), plen + 32, sig.data(), 128),
        RESULT_VERIFY_FAILED);
    Bytes tampered = sig;
    tampered[5] ^= 0x40;
    EXPECT_NE(
        RsaVerifyPkcs1Block(128, n.data(), e.data(), 3, expected, plen + 32, tampered.data(), 128),
        RESULT_OK);
    EXPECT_EQ(RsaVerifyPkcs1Block(128, n.data(), e.data(), 3, expected, plen + 32, sig.data(), 127),
              RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(RsaVerifyPkcs1Block(128, n.data(), e.data(), 3, expected, 129, sig.data(), 128),
              RESULT_INVALID_ARGUMENT);
}

TEST(RsaPkcs1, SignaturesEqualOpenSsl) {
    const KeyBlob blob = PublishedBlob();
    PkeyPtr key = ToEvp(blob, true);
    ASSERT_TRUE(key);
    struct Row {
        uint32_t id;
        const EVP_MD* md;
    };
    const Row rows[] = {{HASH_SHA1, EVP_sha1()},
                        {HASH_SHA256, EVP_sha256()},
                        {HASH_SHA512, EVP_sha512()},
                        {HASH_MD5, EVP_md5()}};
    const Bytes msg = PatternBytes(100, 5);
    for (const Row& r : rows) {
        Bytes block(128), digest(64), sig(128);
        ASSERT_EQ(RsaPkcs1SignEncode(128, r.id, msg.data(), 100, block.data(), digest.data()),
                  RESULT_OK);
        ASSERT_EQ(RsaPrivateEncryptRecord(128, &blob.body.rsa, block.data(), sig.data()),
                  RESULT_OK);
        digest.resize(EVP_MD_get_size(r.md));
        EXPECT_EQ(ToHex(sig), ToHex(EvpSign(key.get(), r.md, digest, RSA_PKCS1_PADDING)))
            << std::hex << r.id;
    }
}

// ---------------------------------------------------------------------------
// PSS and MGF1

TEST(RsaPss, PublishedVectorsVerify) {
    const KeyBlob blob = PublishedBlob();
    const uint8_t* n = blob.body.rsa.n;
    struct Row {
        const char *message, *signature;
    };
    const Row rows[] = {{rsa_vectors::kPssMessage11, rsa_vectors::kPssSignature11},
                        {rsa_vectors::kPssMessage14, rsa_vectors::kPssSignature14}};
    for (const Row& r : rows) {
        const Bytes msg = FromHex(r.message), sig = FromHex(r.signature);
        const uint32_t len = uint32_t(msg.size());
        Bytes em(128);
        ASSERT_EQ(RsaPublicEncryptNe(128, n, 65537, sig.data(), em.data()), RESULT_OK);
        EXPECT_EQ(RsaPssVerify(n, 128, HASH_SHA1, 1, 20, msg.data(), len, em.data()), RESULT_OK);
        EXPECT_EQ(RsaPssVerify(n, 128, HASH_SHA1, 1, -1, msg.data(), len, em.data()), RESULT_OK)
            << "-1 is the digest length, 20";
        EXPECT_EQ(RsaPssVerify(n, 128, HASH_SHA1, 1, 19, msg.data(), len, em.data()),
                  RESULT_VERIFY_FAILED);
        EXPECT_EQ(RsaPssVerify(n, 128, HASH_SHA1, 1, -2, msg.data(), len, em.data()),
                  RESULT_VERIFY_FAILED);
        Bytes other = msg;
        other[0] ^= 1;
        EXPECT_EQ(RsaPssVerify(n, 128, HASH_SHA1, 1, 20, other.data(), len, em.data()),
                  RESULT_VERIFY_FAILED);
        Bytes bad = em;
        bad[127] = 0xBB;
        EXPECT_EQ(RsaPssVerify(n, 128, HASH_SHA1, 1, 20, msg.data(), len, bad.data()),
                  RESULT_VERIFY_FAILED);
        bad = em;
        bad[0] |= 0x80; // a bit above emBits
        EXPECT_EQ(RsaPssVerify(n, 128, HASH_SHA1, 1, 20, msg.data(), len, bad.data()),
                  RESULT_VERIFY_FAILED);
    }
}

TEST(RsaPss, EncodeVerifyRoundTripTable) {
    const KeyBlob& key2048 = GeneratedBlob(256);
    ASSERT_EQ(key2048.keyType, KEY_RSA);
    const KeyBlob published = PublishedBlob();
    // A modulus whose bit length is 1 mod 8: emBits is a multiple of 8, the
    // first byte stays zero and the encoding fills the other size - 1 bytes.
    Bytes odd(128, 0xFF);
    odd[0] = 0x01;
    struct Row {
        const char* what;
        const uint8_t* n;
        uint32_t size, id;
        int32_t salt;
        uint32_t saltUsed;
    };
    const Row rows[] = {
        {"2048, SHA-256, largest salt", key2048.body.rsa.n, 256, HASH_SHA256, -2, 222},
        {"2048, SHA-256, digest-length salt", key2048.body.rsa.n, 256, HASH_SHA256, -1, 32},
        {"2048, SHA-256, no salt", key2048.body.rsa.n, 256, HASH_SHA256, 0, 0},
        {"1024, SHA-512, largest salt", published.body.rsa.n, 128, HASH_SHA512, -2, 62},
        {"1024, SM3, salt 10", published.body.rsa.n, 128, HASH_SM3, 10, 10},
        {"emBits a multiple of 8", odd.data(), 128, HASH_SHA256, -2, 127 - 32 - 2},
    };
    const Bytes msg = PatternBytes(77, 9);
    for (const Row& r : rows) {
        Bytes block(r.size + 1, kSentinel);
        ASSERT_EQ(RsaPssEncode(r.n, r.size, r.id, 1, r.salt, msg.data(), 77, block.data()),
                  RESULT_OK)
            << r.what;
        EXPECT_EQ(block[r.size], kSentinel) << r.what;
        EXPECT_EQ(block[r.size - 1], 0xBC) << r.what;
        EXPECT_EQ(
            RsaPssVerify(r.n, r.size, r.id, 1, int32_t(r.saltUsed), msg.data(), 77, block.data()),
            RESULT_OK)
            << r.what;
        EXPECT_EQ(RsaPssVerify(r.n, r.size, r.id, 1, int32_t(r.saltUsed) + 1, msg.data(), 77,
                               block.data()),
                  r.salt == -2 ? RESULT_INVALID_ARGUMENT : RESULT_VERIFY_FAILED)
            << r.what;
        Bytes other = msg;
        other[76] ^= 0x10;
        EXPECT_EQ(RsaPssVerify(r.n, r.size, r.id, 1, r.salt, other.data(), 77, block.data()),
                  RESULT_VERIFY_FAILED)
            << r.what;
    }
}

TEST(RsaPss, SignaturesVerifyWithOpenSsl) {
    const KeyBlob blob = PublishedBlob();
    PkeyPtr key = ToEvp(blob, true);
    ASSERT_TRUE(key);
    const Bytes msg = PatternBytes(50, 2);
    for (int32_t salt : {-2, -1, 0, 20}) {
        Bytes block(128), sig(128);
        ASSERT_EQ(
            RsaPssEncode(blob.body.rsa.n, 128, HASH_SHA256, 1, salt, msg.data(), 50, block.data()),
            RESULT_OK);
        ASSERT_EQ(RsaPrivateEncryptRecord(128, &blob.body.rsa, block.data(), sig.data()),
                  RESULT_OK);
        const Bytes digest = EvpDigest(EVP_sha256(), msg);
        // OpenSSL's salt length -2 means "recover it from the signature".
        EXPECT_EQ(EvpVerify(key.get(), EVP_sha256(), digest, sig, RSA_PKCS1_PSS_PADDING, -2), 1)
            << salt;
    }
    // And OpenSSL's own PSS signature passes our check.
    const Bytes digest = EvpDigest(EVP_sha256(), msg);
    const Bytes sig = EvpSign(key.get(), EVP_sha256(), digest, RSA_PKCS1_PSS_PADDING, 32);
    ASSERT_EQ(sig.size(), 128u);
    Bytes em(128);
    ASSERT_EQ(RsaPublicEncryptNe(128, blob.body.rsa.n, 65537, sig.data(), em.data()), RESULT_OK);
    EXPECT_EQ(RsaPssVerify(blob.body.rsa.n, 128, HASH_SHA256, 1, 32, msg.data(), 50, em.data()),
              RESULT_OK);
}

TEST(RsaPss, Refusals) {
    const KeyBlob& key2048 = GeneratedBlob(256);
    const uint8_t* n = key2048.body.rsa.n;
    const Bytes msg = FromText("m");
    Bytes block(256, kSentinel);
    struct Row {
        const char* what;
        const uint8_t* n;
        uint32_t size, id, mask;
        int32_t salt;
        const void* msg;
        uint32_t length;
    };
    const Bytes shortN(256, 0);
    const Row rows[] = {
        {"salt 223 does not fit", n, 256, HASH_SHA256, 1, 223, msg.data(), 1},
        {"salt below -2", n, 256, HASH_SHA256, 1, -3, msg.data(), 1},
        {"mask selector 2", n, 256, HASH_SHA256, 2, -1, msg.data(), 1},
        {"no modulus", nullptr, 256, HASH_SHA256, 1, -1, msg.data(), 1},
        {"modulus of zeros", shortN.data(), 256, HASH_SHA256, 1, -1, msg.data(), 1},
        {"size 100", n, 100, HASH_SHA256, 1, -1, msg.data(), 1},
        {"empty message", n, 256, HASH_SHA256, 1, -1, msg.data(), 0},
        {"unknown hash", n, 256, 0x80000077u, 1, -1, msg.data(), 1},
        {"MD5 || SHA-1 cannot be one-shot", n, 256, HASH_MD5_SHA1, 1, -1, msg.data(), 1},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(RsaPssEncode(r.n, r.size, r.id, r.mask, r.salt, r.msg, r.length, block.data()),
                  RESULT_INVALID_ARGUMENT)
            << r.what;
    }
    // Without randomness no salt is drawn and no encoding is made.
    NoRandomPool none;
    EXPECT_EQ(RsaPssEncode(n, 256, HASH_SHA256, 1, -1, msg.data(), 1, block.data()),
              RESULT_RANDOM_FAILED);
    EXPECT_TRUE(AllEqual(block.data(), 256, 0));
    EXPECT_EQ(RsaPssEncode(n, 256, HASH_SHA256, 1, 0, msg.data(), 1, block.data()), RESULT_OK)
        << "an empty salt needs no randomness";
}

TEST(RsaMgf1, MaskIsTheCountedDigests) {
    const Bytes seed = PatternBytes(32, 4);
    // 223 bytes of SHA-256: seven digests, the last one cut.
    for (uint32_t length : {1u, 32u, 33u, 223u}) {
        Bytes mask(length + 1, kSentinel);
        ASSERT_EQ(HashMgf1(HASH_SHA256, seed.data(), 32, mask.data(), length), RESULT_OK);
        Bytes want;
        for (uint32_t counter = 0; want.size() < length; ++counter) {
            Bytes in = seed;
            for (int shift = 24; shift >= 0; shift -= 8)
                in.push_back(uint8_t(counter >> shift));
            const Bytes t = EvpDigest(EVP_sha256(), in);
            want.insert(want.end(), t.begin(), t.end());
        }
        want.resize(length);
        EXPECT_EQ(ToHex(mask.data(), length), ToHex(want)) << length;
        EXPECT_EQ(mask[length], kSentinel) << length;
    }
    uint8_t mask[8];
    EXPECT_EQ(HashMgf1(HASH_SHA256, nullptr, 32, mask, 8), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(HashMgf1(HASH_SHA256, seed.data(), 32, mask, 0), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(HashMgf1(HASH_MD5_SHA1, seed.data(), 32, mask, 8), RESULT_INVALID_ARGUMENT);
}

} // namespace
