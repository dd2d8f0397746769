// EC_KEY_dup: the deprecated key interface the library itself uses.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "common/crypto/sm2.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/kdf.h>

#include "common/crypto/digest.h"
#include "common/crypto/ec_internal.h"
#include "common/crypto/ec_test_support.h"
#include "common/crypto/sm2_internal.h"
#include "tests/support/test_support.h"

namespace {

// The example key of the SM2 parameter standard (GM/T 0003.5), its
// signature of "message digest" with the default id and its encryption of
// "encryption standard" (C1 || C3 || C2, without C1's format byte).
const char kD[] = "3945208F7B2144B13F36E38AC6D39F95889393692860B51A42FB81EF4DF7C5B8";
const char kX[] = "09F9DF311E5421A150DD7D161E4BC5C672179FAD1833FC076BB08FF356F35020";
const char kY[] = "CCEA490CE26775A52DC6EA718CC1AA600AED05FBF35E084A6632F6072DA9AD13";
const char kR[] = "F5A03B0648D2C4630EEAC513E1BB81A15944DA3827D5B74143AC7EACEEE720B3";
const char kS[] = "B1B6AA29DF212FD8763182BC0D421CA1BB9038FD1F7F42D4840B69C485BBC1AA";
const char kCipher[] = "04EBFC718E8D1798620432268E77FEB6415E2EDE0E073C0F4F640ECD2E149A73"
                       "E858F9D81E5430A57B36DAAB8F950A3C64E6EE6A63094D99283AFF767E124DF0"
                       "59983C18F809E262923C53AEC295D30383B54E39D609D160AFCB1908D0BD8766"
                       "21886CA989CA9C7D58087307CA93092D651EFA";

struct Pair {
    Bytes d = Bytes(32), x = Bytes(32), y = Bytes(32);
    Bytes Xy() const {
        Bytes xy = x;
        xy.insert(xy.end(), y.begin(), y.end());
        return xy;
    }
};

Pair Fresh() {
    Pair p;
    EXPECT_EQ(RESULT_OK, Sm2GenerateKeyPair(p.d.data(), p.x.data(), p.y.data()));
    return p;
}

Pair Example() {
    Pair p;
    p.d = FromHex(kD), p.x = FromHex(kX), p.y = FromHex(kY);
    return p;
}

Bytes Encrypt(const Pair& k, const Bytes& msg, uint32_t order) {
    uint32_t len = 0;
    EXPECT_EQ(RESULT_OK, Sm2EncryptOrdered(k.x.data(), k.y.data(), msg.data(), uint32_t(msg.size()),
                                           nullptr, &len, order));
    Bytes out(len);
    EXPECT_EQ(RESULT_OK, Sm2EncryptOrdered(k.x.data(), k.y.data(), msg.data(), uint32_t(msg.size()),
                                           out.data(), &len, order));
    out.resize(len);
    return out;
}

// Decrypts into a sentinel-primed buffer; returns the code and the output.
ResultCode Decrypt(const Bytes& d, const Bytes& cipher, Bytes* out) {
    out->assign(cipher.size() + 8, kSentinel);
    uint32_t len = uint32_t(out->size());
    const ResultCode rc =
        Sm2DecryptAnyOrder(d.data(), cipher.data(), uint32_t(cipher.size()), out->data(), &len);
    if (rc == RESULT_OK) out->resize(len);
    return rc;
}

Bytes Sm3Of(const Bytes& data) { return EvpDigest(EVP_sm3(), data); }

class Sm2 : public testing::Test {
protected:
    static void SetUpTestSuite() { EnsureCurveCache(); }
};

TEST_F(Sm2, PublishedExampleKeySignatureAndCiphertext) {
    const Pair k = Example();
    Pair derived;
    ASSERT_EQ(RESULT_OK, Sm2PublicFromPrivate(k.d.data(), derived.x.data(), derived.y.data()));
    EXPECT_EQ(k.x, derived.x);
    EXPECT_EQ(k.y, derived.y);

    // e = SM3(Z || M) with the default id, then the published (r, s).
    const Bytes msg = FromText("message digest");
    Bytes e(32);
    ASSERT_EQ(RESULT_OK,
              Sm2HashMessage(k.Xy().data(), 1, msg.data(), uint32_t(msg.size()), e.data()));
    const Bytes r = FromHex(kR), s = FromHex(kS);
    EXPECT_EQ(RESULT_OK, Sm2VerifyDigestRaw(k.x.data(), k.y.data(), e.data(), r.data(), s.data()));
    EcKey* key = nullptr;
    ASSERT_EQ(RESULT_OK, EccKeyCreate(KEY_SM2, &key));
    Bytes rs = r;
    rs.insert(rs.end(), s.begin(), s.end());
    EXPECT_EQ(RESULT_OK, EccVerifyData(key, k.Xy().data(), HASH_SM3, msg.data(),
                                       uint32_t(msg.size()), rs.data()));
    EccKeyDestroy(&key);

    Bytes plain;
    ASSERT_EQ(RESULT_OK, Decrypt(k.d, FromHex(kCipher), &plain));
    EXPECT_EQ(FromText("encryption standard"), plain);
}

TEST_F(Sm2, ZValueAndUserIds) {
    const Pair k = Example();
    Bytes z1(32), z2(32), z3(32), z4(32);
    ASSERT_EQ(RESULT_OK, Sm2ComputeZ(nullptr, k.x.data(), k.y.data(), z1.data()));
    ASSERT_EQ(RESULT_OK, Sm2ComputeZ("", k.x.data(), k.y.data(), z2.data()));
    ASSERT_EQ(RESULT_OK, Sm2ComputeZ("1234567812345678", k.x.data(), k.y.data(), z3.data()));
    ASSERT_EQ(RESULT_OK, Sm2ComputeZ("ALICE123@YAHOO.COM", k.x.data(), k.y.data(), z4.data()));
    EXPECT_EQ(z1, z2);
    EXPECT_EQ(z1, z3);
    EXPECT_NE(z1, z4);
    // Z by its definition: ENTL || ID || a || b || xG || yG || xA || yA.
    const EC_GROUP* g = EcCurveCacheGet(KEY_SM2);
    BIGNUM *a = BN_new(), *b = BN_new(), *gx = BN_new(), *gy = BN_new();
    EC_GROUP_get_curve(g, nullptr, a, b, nullptr);
    EC_POINT_get_affine_coordinates(g, EC_GROUP_get0_generator(g), gx, gy, nullptr);
    Bytes in = {0x00, 0x80};
    const std::string id = "1234567812345678";
    in.insert(in.end(), id.begin(), id.end());
    for (BIGNUM* v : {a, b, gx, gy}) {
        Bytes f(32);
        BN_bn2binpad(v, f.data(), 32);
        in.insert(in.end(), f.begin(), f.end());
        BN_free(v);
    }
    const Bytes xy = k.Xy();
    in.insert(in.end(), xy.begin(), xy.end());
    EXPECT_EQ(Sm3Of(in), z1);

    // Ids of 8191 bytes or more are refused; 8190 is the longest.
    const std::string longId(8191, 'i'), longest(8190, 'i');
    EXPECT_EQ(RESULT_BAD_DATA, Sm2ComputeZ(longId.c_str(), k.x.data(), k.y.data(), z4.data()));
    EXPECT_EQ(RESULT_OK, Sm2ComputeZ(longest.c_str(), k.x.data(), k.y.data(), z4.data()));
    // A point off the curve.
    Bytes y = k.y;
    y[0] ^= 1;
    EXPECT_EQ(RESULT_BAD_DATA, Sm2ComputeZ(nullptr, k.x.data(), y.data(), z4.data()));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, Sm2ComputeZ(nullptr, nullptr, k.y.data(), z4.data()));
}

TEST_F(Sm2, SignAndVerifyDigests) {
    const Pair k = Fresh();
    const Bytes e = PatternBytes(32, 9);
    Bytes r(32), s(32);
    ASSERT_EQ(RESULT_OK, Sm2SignDigestRaw(k.d.data(), e.data(), r.data(), s.data()));
    EXPECT_EQ(RESULT_OK, Sm2VerifyDigestRaw(k.x.data(), k.y.data(), e.data(), r.data(), s.data()));

    Bytes n(32), zero(32, 0);
    BN_bn2binpad(EC_GROUP_get0_order(EcCurveCacheGet(KEY_SM2)), n.data(), 32);
    Bytes other = e;
    other[31] ^= 1;
    struct Case {
        const char* fault;
        const Bytes* digest;
        const Bytes* r;
        const Bytes* s;
    } cases[] = {
        {"r = 0", &e, &zero, &s}, {"s = 0", &e, &r, &zero},           {"s = n", &e, &r, &n},
        {"r = n", &e, &n, &s},    {"another digest", &other, &r, &s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RESULT_VERIFY_FAILED, Sm2VerifyDigestRaw(k.x.data(), k.y.data(), c.digest->data(),
                                                           c.r->data(), c.s->data()))
            << c.fault;
    }
    Bytes y = k.y;
    y[5] ^= 1;
    EXPECT_EQ(RESULT_INVALID_ARGUMENT,
              Sm2VerifyDigestRaw(k.x.data(), y.data(), e.data(), r.data(), s.data()));

    // Private scalars outside [1, n-2] never sign.
    Bytes nMinus1 = n;
    nMinus1[31] -= 1;
    for (const Bytes* d : {&zero, &n, &nMinus1}) {
        EXPECT_EQ(RESULT_INVALID_ARGUMENT,
                  Sm2SignDigestRaw(d->data(), e.data(), r.data(), s.data()));
    }
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, Sm2SignDigestRaw(k.d.data(), nullptr, r.data(), s.data()));

    // A whole message with Z of the default id, as OpenSSL's SM2 sees it.
    const Bytes msg = FromText("message to sign");
    Bytes sig(64);
    uint32_t sigLen = 0;
    ASSERT_EQ(RESULT_OK,
              Sm2SignMessage(k.d.data(), msg.data(), uint32_t(msg.size()), sig.data(), &sigLen));
    EXPECT_EQ(64u, sigLen);
    EVP_PKEY* evp = EvpKey(kCurveCases[0], k.Xy(), nullptr);
    ASSERT_NE(nullptr, evp);
    EXPECT_TRUE(EvpVerify(evp, true, EVP_sm3(), msg, RawToDer(sig)));
    EVP_PKEY_free(evp);
}

// A key object keeps what it computed for its scalar; a new scalar on the
// same object must not sign with the old one's values.
TEST_F(Sm2, KeptKeyFollowsItsScalar) {
    EcKey* key = nullptr;
    ASSERT_EQ(RESULT_OK, EccKeyCreate(KEY_SM2, &key));
    const Bytes e = PatternBytes(32, 11);
    for (int round = 0; round < 2; ++round) {
        for (const Pair& k : {Fresh(), Fresh()}) {
            Bytes sig(64);
            ASSERT_EQ(RESULT_OK, EccSignDigest(key, k.d.data(), e.data(), sig.data()));
            EXPECT_EQ(RESULT_OK, EccVerifyDigest(key, k.Xy().data(), e.data(), sig.data()));
            ASSERT_EQ(RESULT_OK, EccSignDigest(key, k.d.data(), e.data(), sig.data()));
            EXPECT_EQ(RESULT_OK, EccVerifyDigest(key, k.Xy().data(), e.data(), sig.data()));
        }
    }
    // A copy of the library key does not share what the key keeps: both
    // free on their own, and the key still signs.
    EC_KEY* copy = EC_KEY_dup(key->key);
    ASSERT_NE(nullptr, copy);
    EC_KEY_free(copy);
    const Pair k = Fresh();
    Bytes sig(64);
    ASSERT_EQ(RESULT_OK, EccSignDigest(key, k.d.data(), e.data(), sig.data()));
    EXPECT_EQ(RESULT_OK, EccVerifyDigest(key, k.Xy().data(), e.data(), sig.data()));
    EccKeyDestroy(&key);
}

TEST_F(Sm2, KdfIsTheX963KdfOverSm3) {
    const Bytes z = PatternBytes(64, 3);
    for (uint32_t len : {1u, 19u, 31u, 32u, 33u, 64u, 100u}) {
        Bytes ours(len);
        ASSERT_EQ(1, Sm2Kdf(ours.data(), len, nullptr, z.data(), uint32_t(z.size())));
        EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "X963KDF", nullptr);
        ASSERT_NE(nullptr, kdf);
        EVP_KDF_CTX* kctx = EVP_KDF_CTX_new(kdf);
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SM3"), 0),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SECRET, const_cast<uint8_t*>(z.data()),
                                              z.size()),
            OSSL_PARAM_construct_end()};
        Bytes theirs(len);
        ASSERT_EQ(1, EVP_KDF_derive(kctx, theirs.data(), len, params));
        EVP_KDF_CTX_free(kctx);
        EVP_KDF_free(kdf);
        EXPECT_EQ(theirs, ours) << len;
    }
    // A counter continues: two halves of 64 bytes equal the whole.
    Bytes whole(128), parts(128);
    uint32_t counter = 0;
    ASSERT_EQ(1, Sm2Kdf(whole.data(), 128, nullptr, z.data(), 64));
    ASSERT_EQ(1, Sm2Kdf(parts.data(), 64, &counter, z.data(), 64));
    EXPECT_EQ(2u, counter);
    ASSERT_EQ(1, Sm2Kdf(parts.data() + 64, 64, &counter, z.data(), 64));
    EXPECT_EQ(4u, counter);
    EXPECT_EQ(whole, parts);
    // Length 0 still counts one block; lengths above 2^30 are refused.
    counter = 0;
    EXPECT_EQ(1, Sm2Kdf(nullptr, 0, &counter, z.data(), 64));
    EXPECT_EQ(1u, counter);
    uint8_t one;
    EXPECT_EQ(0, Sm2Kdf(&one, SM2_KDF_LIMIT + 1, nullptr, z.data(), 64));
}

TEST_F(Sm2, EncryptionInBothOrders) {
    const Pair k = Fresh();
    // A 1-byte message: the size query gives 97, C3 at bytes 64 to 95.
    const Bytes one = {0x42};
    uint32_t len = 0;
    ASSERT_EQ(RESULT_OK, Sm2Encrypt(k.x.data(), k.y.data(), one.data(), 1, nullptr, &len));
    EXPECT_EQ(97u, len);
    Bytes small(96);
    len = 96;
    EXPECT_EQ(RESULT_BUFFER_TOO_SMALL,
              Sm2Encrypt(k.x.data(), k.y.data(), one.data(), 1, small.data(), &len));
    EXPECT_EQ(97u, len);

    const Bytes msg = PatternBytes(200, 4);
    for (uint32_t order : {SM2_ORDER_C1C3C2, SM2_ORDER_C1C2C3}) {
        SCOPED_TRACE(order);
        const Bytes c = Encrypt(k, msg, order);
        ASSERT_EQ(msg.size() + 96, c.size());
        Bytes plain;
        ASSERT_EQ(RESULT_OK, Decrypt(k.d, c, &plain));
        EXPECT_EQ(msg, plain);
        Bytes out(msg.size());
        len = uint32_t(out.size());
        ASSERT_EQ(RESULT_OK, Sm2DecryptOrdered(k.d.data(), c.data(), uint32_t(c.size()), out.data(),
                                               &len, order));
        EXPECT_EQ(msg, out);
        // C3 sits after C1 in the native order and at the end in the other.
        const size_t c3 = order == SM2_ORDER_C1C3C2 ? 64 : 64 + msg.size();
        Bytes shared(64);
        EcKey* key = nullptr;
        ASSERT_EQ(RESULT_OK, EccKeyCreate(KEY_SM2, &key));
        ASSERT_EQ(RESULT_OK, EccEcdh(key, k.d.data(), c.data(), shared.data()));
        EccKeyDestroy(&key);
        Bytes h(shared.begin(), shared.begin() + 32);
        h.insert(h.end(), msg.begin(), msg.end());
        h.insert(h.end(), shared.begin() + 32, shared.end());
        EXPECT_EQ(Sm3Of(h), Bytes(c.begin() + c3, c.begin() + c3 + 32));
    }
    EXPECT_EQ(RESULT_INVALID_ARGUMENT,
              Sm2EncryptOrdered(k.x.data(), k.y.data(), msg.data(), 5, nullptr, &len, 3));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT,
              Sm2Encrypt(k.x.data(), k.y.data(), msg.data(), 0, nullptr, &len));
    Bytes y = k.y;
    y[0] ^= 1;
    EXPECT_EQ(RESULT_BAD_DATA, Sm2Encrypt(k.x.data(), y.data(), msg.data(), 5, small.data(), &len));
}

TEST_F(Sm2, DecryptionFailuresLeaveZeros) {
    const Pair k = Fresh();
    const Bytes msg = PatternBytes(40, 5);
    const Bytes c = Encrypt(k, msg, SM2_ORDER_C1C3C2);
    struct Case {
        const char* fault;
        size_t at;
    } cases[] = {{"C3 bit", 70}, {"C2 bit", 100}, {"C1 off the curve", 10}};
    for (const Case& cs : cases) {
        Bytes bad = c;
        bad[cs.at] ^= 1;
        Bytes out;
        EXPECT_EQ(RESULT_BAD_DATA, Decrypt(k.d, bad, &out)) << cs.fault;
        EXPECT_TRUE(AllEqual(out.data(), out.size(), 0)) << cs.fault;
        EXPECT_EQ(0u, ERR_peek_error()) << cs.fault;
    }
    // Another key.
    Bytes out;
    EXPECT_EQ(RESULT_BAD_DATA, Decrypt(Fresh().d, c, &out));
    // Too short, and a scalar that is no private key.
    Bytes buf(8);
    uint32_t len = 8;
    EXPECT_EQ(RESULT_INVALID_ARGUMENT,
              Sm2DecryptAnyOrder(k.d.data(), c.data(), 95, buf.data(), &len));
    const Bytes zero(32, 0);
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, Decrypt(zero, c, &out));
    // The size query counts the message.
    len = 0;
    EXPECT_EQ(RESULT_OK,
              Sm2DecryptAnyOrder(k.d.data(), c.data(), uint32_t(c.size()), nullptr, &len));
    EXPECT_EQ(40u, len);
    len = 39;
    EXPECT_EQ(RESULT_BUFFER_TOO_SMALL,
              Sm2DecryptAnyOrder(k.d.data(), c.data(), uint32_t(c.size()), buf.data(), &len));
    EXPECT_EQ(40u, len);
}

TEST_F(Sm2, EmptyMessageCiphertext) {
    // 96 bytes decrypt to an empty message when C3 is SM3(x2 || y2).
    const Pair k = Fresh();
    Bytes c(96), shared(64);
    ASSERT_EQ(RESULT_OK, Sm2MakeC1(k.x.data(), k.y.data(), c.data(), shared.data()));
    const Bytes c3 = Sm3Of(shared);
    std::memcpy(c.data() + 64, c3.data(), 32);
    uint32_t len = 0;
    uint8_t dummy = kSentinel;
    len = 1;
    EXPECT_EQ(RESULT_OK, Sm2DecryptAnyOrder(k.d.data(), c.data(), 96, &dummy, &len));
    EXPECT_EQ(0u, len);
}

// Interoperation with OpenSSL's SM2 encryption, whose ciphertext is the DER
// SEQUENCE { x1, y1, C3, C2 }.
TEST_F(Sm2, CiphertextsInteroperateWithOpenSsl) {
    const Pair k = Fresh();
    EVP_PKEY* evp = EvpKey(kCurveCases[0], k.Xy(), &k.d);
    ASSERT_NE(nullptr, evp);
    const Bytes msg = FromText("hello from either side");
    // Theirs to ours.
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(evp, nullptr);
    ASSERT_EQ(1, EVP_PKEY_encrypt_init(ctx));
    size_t derLen = 0;
    ASSERT_EQ(1, EVP_PKEY_encrypt(ctx, nullptr, &derLen, msg.data(), msg.size()));
    Bytes der(derLen);
    ASSERT_EQ(1, EVP_PKEY_encrypt(ctx, der.data(), &derLen, msg.data(), msg.size()));
    der.resize(derLen);
    EVP_PKEY_CTX_free(ctx);
    // Read the four fields of the SEQUENCE (short and one-byte long forms).
    Bytes raw;
    size_t i = 2 + (der[1] & 0x80 ? der[1] & 0x7F : 0);
    for (int field = 0; field < 4; ++field) {
        const uint8_t tag = der[i];
        size_t l = der[i + 1], h = 2;
        if (l & 0x80) l = der[i + 2], h = 3;
        Bytes v(der.begin() + long(i + h), der.begin() + long(i + h + l));
        if (tag == 0x02) { // INTEGER: to 32 bytes
            while (v.size() > 32)
                v.erase(v.begin());
            v.insert(v.begin(), 32 - v.size(), 0);
        }
        raw.insert(raw.end(), v.begin(), v.end());
        i += h + l;
    }
    Bytes plain;
    ASSERT_EQ(RESULT_OK, Decrypt(k.d, raw, &plain));
    EXPECT_EQ(msg, plain);
    // Ours to theirs.
    const Bytes c = Encrypt(k, msg, SM2_ORDER_C1C3C2);
    auto integer = [](const uint8_t* p) {
        Bytes v(p, p + 32);
        while (v.size() > 1 && v[0] == 0 && !(v[1] & 0x80))
            v.erase(v.begin());
        if (v[0] & 0x80) v.insert(v.begin(), 0);
        Bytes out = {0x02, uint8_t(v.size())};
        out.insert(out.end(), v.begin(), v.end());
        return out;
    };
    Bytes body = integer(c.data());
    const Bytes yi = integer(c.data() + 32);
    body.insert(body.end(), yi.begin(), yi.end());
    body.push_back(0x04), body.push_back(32);
    body.insert(body.end(), c.begin() + 64, c.begin() + 96);
    body.push_back(0x04), body.push_back(uint8_t(msg.size()));
    body.insert(body.end(), c.begin() + 96, c.end());
    Bytes seq = {0x30};
    if (body.size() >= 0x80) seq.push_back(0x81);
    seq.push_back(uint8_t(body.size()));
    seq.insert(seq.end(), body.begin(), body.end());
    ctx = EVP_PKEY_CTX_new(evp, nullptr);
    ASSERT_EQ(1, EVP_PKEY_decrypt_init(ctx));
    Bytes out(256);
    size_t outLen = out.size();
    ASSERT_EQ(1, EVP_PKEY_decrypt(ctx, out.data(), &outLen, seq.data(), seq.size()));
    out.resize(outLen);
    EXPECT_EQ(msg, out);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(evp);
}

TEST_F(Sm2, StreamEqualsOneShotEncryption) {
    const Pair k = Fresh();
    for (size_t total : {size_t(0), size_t(1), size_t(64), size_t(200), size_t(321)}) {
        SCOPED_TRACE(total);
        const Bytes msg = PatternBytes(total, uint32_t(total));
        Sm2EncryptStreamState st;
        std::memset(&st, 0, sizeof(st));
        Bytes c;
        size_t off = 0;
        for (;;) {
            const size_t rest = msg.size() - off;
            const bool last = rest <= 128;
            const uint32_t n = last ? uint32_t(rest) : 128;
            uint32_t len = 0;
            ASSERT_EQ(RESULT_OK, Sm2EncryptStream(k.x.data(), k.y.data(), last, &st,
                                                  msg.data() + off, n, nullptr, &len));
            Bytes chunk(len);
            ASSERT_EQ(RESULT_OK, Sm2EncryptStream(k.x.data(), k.y.data(), last, &st,
                                                  msg.data() + off, n, chunk.data(), &len));
            c.insert(c.end(), chunk.begin(), chunk.begin() + len);
            off += n;
            if (last) break;
        }
        ASSERT_EQ(total + 96, c.size());
        Sm2EncryptStreamState zero;
        std::memset(&zero, 0, sizeof(zero));
        EXPECT_EQ(0, std::memcmp(&st, &zero, sizeof(st))) << "state wiped after the last call";
        // One-shot encryption under the same k: C2 = M ^ KDF(x2 || y2) and
        // C3 = SM3(x2 || M || y2), with (x2, y2) = d x C1.
        Bytes shared(64);
        EcKey* key = nullptr;
        ASSERT_EQ(RESULT_OK, EccKeyCreate(KEY_SM2, &key));
        ASSERT_EQ(RESULT_OK, EccEcdh(key, k.d.data(), c.data(), shared.data()));
        EccKeyDestroy(&key);
        Bytes c2(total);
        ASSERT_EQ(1, Sm2Kdf(c2.data(), uint32_t(total), nullptr, shared.data(), 64));
        for (size_t i = 0; i < total; ++i)
            c2[i] ^= msg[i];
        EXPECT_EQ(c2, Bytes(c.begin() + 64, c.begin() + 64 + long(total)));
        if (total > 0) {
            Bytes plain(total);
            uint32_t len = uint32_t(total);
            ASSERT_EQ(RESULT_OK, Sm2DecryptOrdered(k.d.data(), c.data(), uint32_t(c.size()),
                                                   plain.data(), &len, SM2_ORDER_C1C2C3));
            EXPECT_EQ(msg, plain);
        }
    }
}

TEST_F(Sm2, StreamChunkSizes) {
    const Pair k = Fresh();
    const Bytes data(128, 7);
    Sm2EncryptStreamState st;
    std::memset(&st, 0, sizeof(st));
    Bytes out(256);
    uint32_t len = uint32_t(out.size());
    // Middle chunks must be whole 64-byte blocks.
    EXPECT_EQ(RESULT_INVALID_ARGUMENT,
              Sm2EncryptStream(k.x.data(), k.y.data(), 0, &st, data.data(), 100, out.data(), &len));
    // The first call writes C1 before its 64 bytes.
    len = uint32_t(out.size());
    ASSERT_EQ(RESULT_OK,
              Sm2EncryptStream(k.x.data(), k.y.data(), 0, &st, data.data(), 64, out.data(), &len));
    EXPECT_EQ(128u, len);
    EXPECT_EQ(1u, st.started);
    // Later calls do not need the point.
    len = uint32_t(out.size());
    ASSERT_EQ(RESULT_OK,
              Sm2EncryptStream(nullptr, nullptr, 0, &st, data.data(), 64, out.data(), &len));
    EXPECT_EQ(64u, len);
    len = 31;
    EXPECT_EQ(RESULT_BUFFER_TOO_SMALL,
              Sm2EncryptStream(nullptr, nullptr, 1, &st, nullptr, 0, out.data(), &len));
    EXPECT_EQ(32u, len);
    ASSERT_EQ(RESULT_OK, Sm2EncryptStream(nullptr, nullptr, 1, &st, nullptr, 0, out.data(), &len));
    EXPECT_EQ(32u, len);
    EXPECT_EQ(0u, st.started);
    // A last call that is the only one writes C1 and C3.
    len = uint32_t(out.size());
    ASSERT_EQ(RESULT_OK,
              Sm2EncryptStream(k.x.data(), k.y.data(), 1, &st, nullptr, 0, out.data(), &len));
    EXPECT_EQ(96u, len);
    // A new stream without the point.
    len = uint32_t(out.size());
    EXPECT_EQ(RESULT_INVALID_ARGUMENT,
              Sm2EncryptStream(nullptr, nullptr, 0, &st, data.data(), 64, out.data(), &len));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, Sm2EncryptStream(k.x.data(), k.y.data(), 0, nullptr,
                                                        data.data(), 64, out.data(), &len));
}

} // namespace
