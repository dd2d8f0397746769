// SM2 key agreement over the flat ECC API and the SM2 KDF.
#include "common/crypto/sm2_agree.h"

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include <openssl/bn.h>

#include "common/base/core.h"
#include "common/crypto/ec.h"
#include "common/crypto/ec_internal.h"
#include "common/crypto/key_blob.h"
#include "common/crypto/sm2.h"

namespace {

constexpr uint32_t kW = 32;

bool IsSm2Blob(const KeyBlob* blob) {
    return blob && blob->keyType == KEY_SM2 && blob->size == KEY_BLOB_SM2_BYTES;
}

// Contexts handed out and not yet freed, so that CryptoFree can wipe t_A.
std::mutex& LiveLock() {
    static std::mutex lock;
    return lock;
}
std::unordered_set<void*>& Live() {
    static std::unordered_set<void*> live;
    return live;
}

bool Remember(void* block) {
    std::lock_guard<std::mutex> guard(LiveLock());
    try {
        Live().insert(block);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// x-bar of a point: 2^127 + (x mod 2^127) as 32 bytes.
void XBar(const uint8_t* xy, uint8_t* out) {
    std::memset(out, 0, kW / 2);
    std::memcpy(out + kW / 2, xy + kW / 2, kW / 2);
    out[kW / 2] |= 0x80;
}

// An ephemeral blob of type 0 receives a fresh key pair; one of type KEY_SM2
// is used as it is.
ResultCode PrepareEphemeral(KeyBlob* blob) {
    if (blob->keyType == 0) {
        MemSecureZero(blob, sizeof(*blob));
        blob->keyType = KEY_SM2;
        blob->size = KEY_BLOB_SM2_BYTES;
        return KeyBlobGenerate(blob);
    }
    return IsSm2Blob(blob) ? RESULT_OK : RESULT_INVALID_ARGUMENT;
}

// [t](P + [x-bar(R)]R) of the peer's static point P and ephemeral point R.
ResultCode SharedPoint(EcKey* key, const uint8_t* t, const KeyBlobSm2Body* peerStatic,
                       const KeyBlobSm2Body* peerEphemeral, uint8_t* out) {
    uint8_t p[2 * kW], r[2 * kW], xbar[kW], sum[2 * kW];
    EcJoinXY(peerStatic->x, peerStatic->y, kW, p);
    EcJoinXY(peerEphemeral->x, peerEphemeral->y, kW, r);
    XBar(r, xbar);
    ResultCode rc = EccEcdh(key, xbar, r, sum);
    if (rc == RESULT_OK) rc = EccAddPoints(key, p, sum, sum);
    if (rc == RESULT_OK) rc = EccEcdh(key, t, sum, out);
    MemSecureZero(sum, sizeof(sum));
    return rc;
}

// key := KDF(point || Z_A || Z_B).
ResultCode DeriveFromPoint(const uint8_t* point, const uint8_t* za, const uint8_t* zb,
                           uint32_t keyLength, uint8_t* key) {
    uint8_t input[4 * kW];
    std::memcpy(input, point, 2 * kW);
    std::memcpy(input + 2 * kW, za, kW);
    std::memcpy(input + 3 * kW, zb, kW);
    const ResultCode rc = Sm2AgreeDeriveKey(input, sizeof(input), nullptr, keyLength, key);
    MemSecureZero(input, sizeof(input));
    return rc;
}

bool TagsMatch(const Sm2AgreementContext* ctx) {
    return ctx && ctx->head == SM2_AGREE_TAG_HEAD && ctx->tail == SM2_AGREE_TAG_TAIL;
}

} // namespace

int Sm2AgreeForgetContext(void* block) {
    if (!block) return 0;
    std::lock_guard<std::mutex> guard(LiveLock());
    if (Live().erase(block) == 0) return 0;
    MemSecureZero(block, sizeof(Sm2AgreementContext));
    return 1;
}

ResultCode Sm2AgreeComputeT(const uint8_t* d, const uint8_t* ephemeralXy, const uint8_t* r,
                            uint8_t* t) {
    if (!d || !ephemeralXy || !r || !t) return RESULT_INVALID_ARGUMENT;
    const EC_GROUP* group = EcCurveCacheGet(KEY_SM2);
    uint8_t xbarBytes[kW];
    XBar(ephemeralXy, xbarBytes);
    EcBnCtx ctx(BN_CTX_new());
    EcBn dn = EcSecretFromBytes(d, kW);
    EcBn rn = EcSecretFromBytes(r, kW);
    EcBn xbar = EcBnFromBytes(xbarBytes, kW);
    EcBn tn(BN_secure_new());
    if (!group || !ctx || !dn || !rn || !xbar || !tn) return RESULT_INVALID_ARGUMENT;
    // Both scalars are private keys: a blob without one agrees on nothing.
    if (!EcScalarInPrivateRange(group, dn.get(), 1) || !EcScalarInPrivateRange(group, rn.get(), 1))
        return RESULT_INVALID_ARGUMENT;
    const BIGNUM* n = EC_GROUP_get0_order(group);
    if (!BN_mod_mul(tn.get(), rn.get(), xbar.get(), n, ctx.get()) ||
        !BN_mod_add(tn.get(), dn.get(), tn.get(), n, ctx.get()) ||
        BN_bn2binpad(tn.get(), t, kW) != int(kW)) {
        EcRecordOpenSslError();
        return RESULT_BAD_DATA;
    }
    return RESULT_OK;
}

ResultCode Sm2AgreeDeriveKey(const uint8_t* input, uint32_t inputLength, uint32_t* counter,
                             uint32_t keyLength, uint8_t* key) {
    return Sm2Kdf(key, keyLength, counter, input, inputLength) ? RESULT_OK
                                                               : RESULT_INVALID_ARGUMENT;
}

ResultCode Sm2AgreeInit(const char* ownId, const KeyBlob* ownStatic, KeyBlob* ownEphemeral,
                        Sm2AgreementContext** ctx) {
    void* block = nullptr;
    ResultCode rc = MemAlloc(&block, nullptr, sizeof(Sm2AgreementContext));
    if (rc != RESULT_OK) return rc;
    Sm2AgreementContext* c = static_cast<Sm2AgreementContext*>(block);
    if (!IsSm2Blob(ownStatic) || !ownEphemeral || !ctx) {
        MemFree(&block);
        return RESULT_INVALID_ARGUMENT;
    }
    *ctx = nullptr;
    const KeyBlobSm2Body* own = &ownStatic->body.sm2;
    rc = Sm2ComputeZ(ownId, own->x, own->y, c->za);
    if (rc == RESULT_OK) rc = PrepareEphemeral(ownEphemeral);
    if (rc == RESULT_OK) {
        KeyBlobSm2Body* eph = &ownEphemeral->body.sm2;
        uint8_t r[2 * kW];
        EcJoinXY(eph->x, eph->y, kW, r);
        rc = Sm2AgreeComputeT(own->d, r, eph->d, c->ta);
        // Only the public point goes to the responder; r is spent.
        if (rc == RESULT_OK) MemSecureZero(eph->d, kW);
    }
    if (rc == RESULT_OK && !Remember(block)) rc = RESULT_OUT_OF_MEMORY;
    if (rc != RESULT_OK) {
        MemSecureZero(block, sizeof(Sm2AgreementContext));
        MemFree(&block);
        return rc;
    }
    c->head = SM2_AGREE_TAG_HEAD;
    c->tail = SM2_AGREE_TAG_TAIL;
    *ctx = c;
    return RESULT_OK;
}

ResultCode Sm2AgreeRespond(const char* peerId, const KeyBlob* peerStatic,
                           const KeyBlob* peerEphemeral, const char* ownId,
                           const KeyBlob* ownStatic, uint32_t keyLength, KeyBlob* ownEphemeral,
                           uint8_t* key) {
    EcKey* ecRaw = nullptr;
    ResultCode rc = EccKeyCreate(KEY_SM2, &ecRaw);
    if (rc != RESULT_OK) return rc;
    EcKeyObject ec(ecRaw);
    if (!IsSm2Blob(peerStatic) || !IsSm2Blob(peerEphemeral) || !IsSm2Blob(ownStatic) ||
        !ownEphemeral || !key)
        return RESULT_INVALID_ARGUMENT;
    const KeyBlobSm2Body* peer = &peerStatic->body.sm2;
    const KeyBlobSm2Body* own = &ownStatic->body.sm2;
    uint8_t za[kW], zb[kW];
    rc = Sm2ComputeZ(peerId, peer->x, peer->y, za);
    if (rc == RESULT_OK) rc = Sm2ComputeZ(ownId, own->x, own->y, zb);
    if (rc == RESULT_OK) rc = PrepareEphemeral(ownEphemeral);
    if (rc != RESULT_OK) return rc;
    KeyBlobSm2Body* eph = &ownEphemeral->body.sm2;
    uint8_t r[2 * kW], tb[kW], v[2 * kW];
    EcJoinXY(eph->x, eph->y, kW, r);
    rc = Sm2AgreeComputeT(own->d, r, eph->d, tb);
    // The responder's ephemeral scalar is not needed once t_B is known.
    if (rc == RESULT_OK) MemSecureZero(eph->d, kW);
    if (rc == RESULT_OK) rc = SharedPoint(ec.get(), tb, peer, &peerEphemeral->body.sm2, v);
    if (rc == RESULT_OK) rc = DeriveFromPoint(v, za, zb, keyLength, key);
    MemSecureZero(tb, sizeof(tb));
    MemSecureZero(v, sizeof(v));
    return rc;
}

ResultCode Sm2AgreeFinish(const Sm2AgreementContext* ctx, const char* peerId,
                          const KeyBlob* peerStatic, const KeyBlob* peerEphemeral,
                          uint32_t keyLength, uint8_t* key) {
    EcKey* ecRaw = nullptr;
    ResultCode rc = EccKeyCreate(KEY_SM2, &ecRaw);
    if (rc != RESULT_OK) return rc;
    EcKeyObject ec(ecRaw);
    if (!TagsMatch(ctx) || !IsSm2Blob(peerStatic) || !IsSm2Blob(peerEphemeral) || !key)
        return RESULT_INVALID_ARGUMENT;
    const KeyBlobSm2Body* peer = &peerStatic->body.sm2;
    uint8_t zb[kW], u[2 * kW];
    rc = Sm2ComputeZ(peerId, peer->x, peer->y, zb);
    if (rc == RESULT_OK) rc = SharedPoint(ec.get(), ctx->ta, peer, &peerEphemeral->body.sm2, u);
    if (rc == RESULT_OK) rc = DeriveFromPoint(u, ctx->za, zb, keyLength, key);
    MemSecureZero(u, sizeof(u));
    return rc;
}
