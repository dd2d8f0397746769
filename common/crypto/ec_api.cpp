// The flat ECC API over the EC key objects.
#include "common/base/core.h"
#include "common/crypto/ec.h"
#include "common/crypto/ec_internal.h"
#include "common/crypto/sm2_agree.h"

ResultCode CryptoFree(void** block) {
    if (!block) return RESULT_OK;
    // An agreement context holds t_A, as good as a private key.
    if (*block) Sm2AgreeForgetContext(*block);
    MemFree(block);
    return RESULT_OK;
}

uint32_t EccKeyBytes(uint32_t curveType) {
    EcKeyObject key(EcKeyCreate(curveType));
    return EcKeyGetBytes(key.get());
}

uint32_t EccKeyBits(uint32_t curveType) {
    EcKeyObject key(EcKeyCreate(curveType));
    return EcKeyGetBits(key.get());
}

ResultCode EccDigestForSign(uint32_t curveType, uint32_t hashId, const uint8_t* x, const uint8_t* y,
                            const void* data, uint32_t size, uint8_t* digest) {
    if (!data || size == 0 || !digest) return RESULT_INVALID_ARGUMENT;
    EcKeyObject key(EcKeyCreate(curveType));
    if (!key) return RESULT_OUT_OF_MEMORY;
    uint8_t xy[2 * EC_EXPLICIT_MAX_BYTES];
    EcJoinXY(x, y, key->keyBytes, xy);
    return EcKeyDigestForSign(key.get(), xy, 1, hashId, data, size, digest);
}

ResultCode EccKeyCreate(uint32_t curveType, EcKey** key) {
    if (!key) return RESULT_INVALID_ARGUMENT;
    *key = EcKeyCreate(curveType);
    return *key ? RESULT_OK : RESULT_INVALID_ARGUMENT;
}

ResultCode EccKeyCreateExplicit(const EcCurveParams* params, EcKey** key) {
    if (!params || !key || params->zero != 0 ||
        EcCheckExplicitSizes(params->bytes, params->bits) != 0)
        return RESULT_INVALID_ARGUMENT;
    *key = EcKeyCreateExplicit(params);
    return *key ? RESULT_OK : RESULT_INVALID_ARGUMENT;
}

ResultCode EccKeyExportExplicit(EcKey* key, uint32_t* curveType, EcCurveParams* params) {
    uint32_t type = 0;
    EcCurveParams record;
    const ResultCode rc = EcKeyExportExplicit(key, &type, &record);
    if (rc != RESULT_OK) return rc;
    if (curveType) *curveType = type;
    if (params) *params = record;
    return RESULT_OK;
}

ResultCode EccKeyDestroy(EcKey** key) {
    EcKeyDestroy(key);
    return RESULT_OK;
}

ResultCode EccCheckPublicKey(EcKey* key, const uint8_t* xy, uint32_t length) {
    return EcKeyCheckPublic(key, xy, length);
}

ResultCode EccEcdh(EcKey* key, const uint8_t* d, const uint8_t* peerXy, uint8_t* xy) {
    return EcKeyEcdh(key, d, peerXy, xy);
}

ResultCode EccAddPoints(EcKey* key, const uint8_t* p1, const uint8_t* p2, uint8_t* xy) {
    return EcKeyAddPoints(key, p1, p2, xy);
}

ResultCode EccPublicFromPrivate(EcKey* key, const uint8_t* d, uint8_t* xy) {
    if (!d || !xy) return RESULT_INVALID_ARGUMENT;
    return EcKeyPublicFromPrivate(key, d, xy);
}

ResultCode EccGenerateKey(EcKey* key, uint8_t* d, uint8_t* xy) {
    if (!d || !xy) return RESULT_INVALID_ARGUMENT;
    return EcKeyGenerate(key, d, xy);
}

ResultCode EccSignDigest(EcKey* key, const uint8_t* d, const uint8_t* digest, uint8_t* signature) {
    if (!d || !digest || !signature) return RESULT_INVALID_ARGUMENT;
    const ResultCode rc = EcKeySetPrivate(key, d, 0);
    if (rc != RESULT_OK) return rc;
    return EcKeySignDigest(key, digest, signature);
}

ResultCode EccSignData(EcKey* key, const uint8_t* d, uint32_t hashId, const void* data,
                       uint32_t size, uint8_t* signature) {
    if (!d || !data || size == 0 || !signature) return RESULT_INVALID_ARGUMENT;
    const ResultCode rc = EcKeySetPrivate(key, d, 0);
    if (rc != RESULT_OK) return rc;
    return EcKeySignData(key, hashId, data, size, signature);
}

ResultCode EccVerifyDigest(EcKey* key, const uint8_t* xy, const uint8_t* digest,
                           const uint8_t* signature) {
    if (!xy || !digest || !signature) return RESULT_INVALID_ARGUMENT;
    return EcVerifyDigestWithPoint(key, xy, digest, signature);
}

ResultCode EccVerifyData(EcKey* key, const uint8_t* xy, uint32_t hashId, const void* data,
                         uint32_t size, const uint8_t* signature) {
    if (!xy || !data || size == 0 || !signature) return RESULT_INVALID_ARGUMENT;
    uint8_t digest[EC_EXPLICIT_MAX_BYTES];
    const ResultCode rc = EcKeyDigestForSign(key, xy, 1, hashId, data, size, digest);
    if (rc != RESULT_OK) return rc;
    return EcVerifyDigestWithPoint(key, xy, digest, signature);
}

// ---------------------------------------------------------------------------
// Reserved entries

ResultCode EccReserved01() { return RESULT_UNSUPPORTED_ALGORITHM; }
ResultCode EccReserved02() { return RESULT_UNSUPPORTED_ALGORITHM; }
ResultCode EccReserved03(void*, void*) { return RESULT_UNSUPPORTED_ALGORITHM; }
ResultCode EccReserved04(void*, void*, void*, void*) { return RESULT_UNSUPPORTED_ALGORITHM; }
ResultCode EccReserved05(void*, void*) { return RESULT_UNSUPPORTED_ALGORITHM; }
ResultCode EccReserved06(void*, void*, void*, void*) { return RESULT_UNSUPPORTED_ALGORITHM; }
ResultCode EccReserved07(void*, void*, void*, void*, void*, void*) {
    return RESULT_UNSUPPORTED_ALGORITHM;
}
ResultCode EccReserved08(void*, void*, void*, void*, void*, void*, void*) {
    return RESULT_UNSUPPORTED_ALGORITHM;
}
ResultCode EccReserved09(void*, void*, void*, void*) { return RESULT_UNSUPPORTED_ALGORITHM; }
ResultCode EccReserved10(void*, void*, void*, void*, void*, void*) {
    return RESULT_UNSUPPORTED_ALGORITHM;
}
ResultCode EccReserved11(void*, void*, void*, void*, void*, void*, void*, void*, void*, void*,
                         void*, void*) {
    return RESULT_UNSUPPORTED_ALGORITHM;
}
ResultCode EccReserved12(void*, void*, void*, void*, void*, void*, void*, void*, void*, void*,
                         void*) {
    return RESULT_UNSUPPORTED_ALGORITHM;
}
ResultCode EccReserved13(void*, void*, void*, void*, void*, void*) {
    return RESULT_UNSUPPORTED_ALGORITHM;
}
ResultCode EccReserved14(void*, void*, void*, void*, void*) { return RESULT_UNSUPPORTED_ALGORITHM; }
ResultCode EccReserved15(void*, void*, void*, void*, void*) { return RESULT_UNSUPPORTED_ALGORITHM; }
ResultCode EccReserved16(void*, void*, void*, void*, void*, void*, void*, void*, void*, void*,
                         void*, void*, void*, void*) {
    return RESULT_UNSUPPORTED_ALGORITHM;
}
ResultCode EccReserved17(void*, void*, void*, void*, void*, void*, void*, void*, void*, void*,
                         void*) {
    return RESULT_UNSUPPORTED_ALGORITHM;
}
ResultCode EccReserved18(void*, void*, void*, void*, void*, void*, void*, void*) {
    return RESULT_UNSUPPORTED_ALGORITHM;
}
