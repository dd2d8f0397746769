#include "common/crypto/sm2_agree.h"

#include <cstring>

#include <gtest/gtest.h>

#include "common/crypto/ec_internal.h"
#include "common/crypto/ec_test_support.h"
#include "common/crypto/key_blob.h"
#include "common/crypto/sm2.h"
#include "tests/support/test_support.h"

namespace {

KeyBlob* Blob(KeyBlob& b) { return &b; }

KeyBlob Sm2Blob(const char* dHex) {
    KeyBlob b;
    std::memset(&b, 0, sizeof(b));
    b.keyType = KEY_SM2;
    b.size = 32;
    const Bytes d = FromHex(dHex);
    std::memcpy(b.body.sm2.d, d.data(), 32);
    EXPECT_EQ(RESULT_OK, Sm2PublicFromPrivate(b.body.sm2.d, b.body.sm2.x, b.body.sm2.y));
    return b;
}

KeyBlob FreshBlob() {
    KeyBlob b;
    std::memset(&b, 0, sizeof(b));
    b.keyType = KEY_SM2;
    b.size = 32;
    EXPECT_EQ(RESULT_OK, Sm2GenerateKeyPair(b.body.sm2.d, b.body.sm2.x, b.body.sm2.y));
    return b;
}

KeyBlob Empty() {
    KeyBlob b;
    std::memset(&b, 0xAB, sizeof(b));
    b.keyType = 0;
    return b;
}

struct CtxDeleter {
    void operator()(Sm2AgreementContext* c) const {
        void* p = c;
        CryptoFree(&p);
    }
};
using Ctx = std::unique_ptr<Sm2AgreementContext, CtxDeleter>;

class Sm2Agree : public testing::Test {
protected:
    static void SetUpTestSuite() { EnsureCurveCache(); }
};

// The key-exchange example of the SM2 standard on the recommended curve,
// with its static and ephemeral keys, once with the default ids and once
// with the ids of the standard's text; 16-byte keys.
TEST_F(Sm2Agree, PublishedExamples) {
    struct Case {
        const char* idA;
        const char* idB;
        const char* key;
    } cases[] = {
        {nullptr, nullptr, "6C89347354DE2484C60B4AB1FDE4C6E5"},
        {"ALICE123@YAHOO.COM", "BILL456@YAHOO.COM", "3C1362830B075A6F891DBF651997BF50"},
    };
    for (const Case& c : cases) {
        KeyBlob a = Sm2Blob("81EB26E941BB5AF16DF116495F90695272AE2CD63D6C4AE1678418BE48230029");
        KeyBlob ra = Sm2Blob("D4DE15474DB74D06491C440D305E012400990F3E390C7E87153C12DB2EA60BB3");
        KeyBlob b = Sm2Blob("785129917D45A9EA5437A59356B82338EAADDA6CEB199088F14AE10DEFA229B5");
        KeyBlob rb = Sm2Blob("7E07124814B309489125EAED101113164EBF0F3458C5BD88335C1F9D596243D6");
        Sm2AgreementContext* raw = nullptr;
        ASSERT_EQ(RESULT_OK, Sm2AgreeInit(c.idA, Blob(a), Blob(ra), &raw));
        Ctx ctx(raw);
        Bytes kb(16), ka(16);
        ASSERT_EQ(RESULT_OK, Sm2AgreeRespond(c.idA, Blob(a), Blob(ra), c.idB, Blob(b), 16, Blob(rb),
                                             kb.data()));
        ASSERT_EQ(RESULT_OK, Sm2AgreeFinish(raw, c.idB, Blob(b), Blob(rb), 16, ka.data()));
        EXPECT_EQ(FromHex(c.key), kb);
        EXPECT_EQ(FromHex(c.key), ka);
    }
}

TEST_F(Sm2Agree, FreshEphemeralKeysAgree) {
    const KeyBlob a = FreshBlob(), b = FreshBlob();
    KeyBlob ra = Empty(), rb = Empty();
    Sm2AgreementContext* raw = nullptr;
    ASSERT_EQ(RESULT_OK, Sm2AgreeInit(nullptr, Blob(const_cast<KeyBlob&>(a)), Blob(ra), &raw));
    Ctx ctx(raw);
    EXPECT_EQ(SM2_AGREE_TAG_HEAD, raw->head);
    EXPECT_EQ(SM2_AGREE_TAG_TAIL, raw->tail);
    // The new ephemeral blob: type, size, a point on the curve and no d.
    EXPECT_EQ(KEY_SM2, ra.keyType);
    EXPECT_EQ(32u, ra.size);
    EXPECT_TRUE(AllEqual(ra.body.sm2.d, 32, 0));
    const uint8_t* rest = reinterpret_cast<const uint8_t*>(&ra.body) + sizeof(KeyBlobSm2Body);
    EXPECT_TRUE(AllEqual(rest, sizeof(ra.body) - sizeof(KeyBlobSm2Body), 0));
    uint8_t z[32];
    EXPECT_EQ(RESULT_OK, Sm2ComputeZ(nullptr, ra.body.sm2.x, ra.body.sm2.y, z));

    for (uint32_t len : {16u, 48u, 1u}) {
        Bytes kb(len + 4, kSentinel), ka(len + 4, kSentinel);
        KeyBlob rbNew = Empty();
        Sm2AgreementContext* again = nullptr;
        KeyBlob raNew = Empty();
        ASSERT_EQ(RESULT_OK,
                  Sm2AgreeInit(nullptr, Blob(const_cast<KeyBlob&>(a)), Blob(raNew), &again));
        Ctx againOwned(again);
        ASSERT_EQ(RESULT_OK,
                  Sm2AgreeRespond(nullptr, Blob(const_cast<KeyBlob&>(a)), Blob(raNew), nullptr,
                                  Blob(const_cast<KeyBlob&>(b)), len, Blob(rbNew), kb.data()));
        // The responder's ephemeral d is wiped once used.
        EXPECT_TRUE(AllEqual(rbNew.body.sm2.d, 32, 0));
        ASSERT_EQ(RESULT_OK, Sm2AgreeFinish(again, nullptr, Blob(const_cast<KeyBlob&>(b)),
                                            Blob(rbNew), len, ka.data()));
        EXPECT_EQ(kb, ka) << len;
        EXPECT_TRUE(AllEqual(ka.data() + len, 4, kSentinel)) << "exactly the asked length";
        // The second step can be repeated.
        Bytes ka2(len + 4, kSentinel);
        ASSERT_EQ(RESULT_OK, Sm2AgreeFinish(again, nullptr, Blob(const_cast<KeyBlob&>(b)),
                                            Blob(rbNew), len, ka2.data()));
        EXPECT_EQ(ka, ka2);
    }
    (void)rb;
}

TEST_F(Sm2Agree, RefusedBlobsAndContexts) {
    KeyBlob a = FreshBlob(), b = FreshBlob(), rb = FreshBlob();
    KeyBlob rsa;
    std::memset(&rsa, 0, sizeof(rsa));
    rsa.keyType = KEY_RSA;
    rsa.size = 128;
    KeyBlob wrongSize = a;
    wrongSize.size = 31;
    Bytes key(16);
    Sm2AgreementContext* raw = nullptr;
    KeyBlob ra = Empty();
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, Sm2AgreeInit(nullptr, Blob(rsa), Blob(ra), &raw));
    EXPECT_EQ(nullptr, raw);
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, Sm2AgreeInit(nullptr, Blob(wrongSize), Blob(ra), &raw));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, Sm2AgreeInit(nullptr, Blob(a), nullptr, &raw));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, Sm2AgreeInit(nullptr, Blob(a), Blob(ra), nullptr));
    // A static key without its private scalar agrees on nothing.
    KeyBlob noD = a;
    std::memset(noD.body.sm2.d, 0, 32);
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, Sm2AgreeInit(nullptr, Blob(noD), Blob(ra), &raw));
    EXPECT_EQ(nullptr, raw);
    // Every static blob of the responder.
    KeyBlob rb2 = rb;
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, Sm2AgreeRespond(nullptr, Blob(rsa), Blob(rb), nullptr,
                                                       Blob(b), 16, Blob(rb2), key.data()));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, Sm2AgreeRespond(nullptr, Blob(a), Blob(rsa), nullptr,
                                                       Blob(b), 16, Blob(rb2), key.data()));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, Sm2AgreeRespond(nullptr, Blob(a), Blob(rb), nullptr,
                                                       Blob(rsa), 16, Blob(rb2), key.data()));
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, Sm2AgreeRespond(nullptr, Blob(a), Blob(rb), nullptr, Blob(b),
                                                       16, Blob(rb2), nullptr));

    ASSERT_EQ(RESULT_OK, Sm2AgreeInit(nullptr, Blob(a), Blob(ra), &raw));
    Ctx ctx(raw);
    EXPECT_EQ(RESULT_INVALID_ARGUMENT,
              Sm2AgreeFinish(raw, nullptr, Blob(rsa), Blob(rb), 16, key.data()));
    Sm2AgreementContext changed = *raw;
    changed.head ^= 1;
    EXPECT_EQ(RESULT_INVALID_ARGUMENT,
              Sm2AgreeFinish(&changed, nullptr, Blob(b), Blob(rb), 16, key.data()));
    changed = *raw;
    changed.tail = 0;
    EXPECT_EQ(RESULT_INVALID_ARGUMENT,
              Sm2AgreeFinish(&changed, nullptr, Blob(b), Blob(rb), 16, key.data()));
    // The KDF's bound.
    EXPECT_EQ(RESULT_INVALID_ARGUMENT,
              Sm2AgreeFinish(raw, nullptr, Blob(b), Blob(rb), SM2_KDF_LIMIT + 1, key.data()));
    // Only live contexts are recognised by the wipe on free.
    EXPECT_EQ(0, Sm2AgreeForgetContext(&changed));
}

TEST_F(Sm2Agree, ComputeT) {
    // t = (d + x-bar * r) mod n with x-bar = 2^127 + (x mod 2^127).
    const KeyBlob k = FreshBlob(), r = FreshBlob();
    uint8_t xy[64], t[32];
    std::memcpy(xy, r.body.sm2.x, 32);
    std::memcpy(xy + 32, r.body.sm2.y, 32);
    ASSERT_EQ(RESULT_OK, Sm2AgreeComputeT(k.body.sm2.d, xy, r.body.sm2.d, t));
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* n = BN_dup(EC_GROUP_get0_order(EcCurveCacheGet(KEY_SM2)));
    BIGNUM* x = BN_bin2bn(r.body.sm2.x + 16, 16, nullptr);
    BN_clear_bit(x, 127);
    BN_set_bit(x, 127);
    BIGNUM* rr = BN_bin2bn(r.body.sm2.d, 32, nullptr);
    BIGNUM* d = BN_bin2bn(k.body.sm2.d, 32, nullptr);
    BN_mod_mul(x, x, rr, n, ctx);
    BN_mod_add(x, x, d, n, ctx);
    uint8_t want[32];
    BN_bn2binpad(x, want, 32);
    EXPECT_EQ(0, std::memcmp(want, t, 32));
    for (BIGNUM* v : {n, x, rr, d})
        BN_free(v);
    BN_CTX_free(ctx);
    EXPECT_EQ(RESULT_INVALID_ARGUMENT, Sm2AgreeComputeT(nullptr, xy, r.body.sm2.d, t));
    Bytes out(8);
    EXPECT_EQ(RESULT_OK, Sm2AgreeDeriveKey(xy, 64, nullptr, 8, out.data()));
}

} // namespace
