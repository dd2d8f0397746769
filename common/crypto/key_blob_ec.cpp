// The key blob's SM2 and curve rows, over the SM2 operations and the EC key
// object. The entry points in key_blob.cpp have checked the arguments they
// share and picked the row by the key type.
#include <cstring>

#include "common/base/core.h"
#include "common/crypto/digest.h"
#include "common/crypto/ec.h"
#include "common/crypto/key_blob.h"
#include "common/crypto/key_blob_internal.h"
#include "common/crypto/sm2.h"

namespace {

constexpr uint32_t kSm2SignatureBytes = 64;
constexpr uint32_t kMaxPointBytes = 2 * EC_MAX_CACHED_KEY_BYTES;

// An EcKey for the length of one call.
class ScopedEcKey {
public:
    explicit ScopedEcKey(uint32_t curveType) : key_(EcKeyCreate(curveType)) {}
    ScopedEcKey() = default;
    ~ScopedEcKey() { EcKeyDestroy(&key_); }
    ScopedEcKey(const ScopedEcKey&) = delete;
    ScopedEcKey& operator=(const ScopedEcKey&) = delete;
    EcKey* get() const { return key_; }
    EcKey** out() { return &key_; }

private:
    EcKey* key_ = nullptr;
};

// X || Y of a curve blob, whose numbers sit at the start of their fields.
void JoinPoint(const KeyBlob* blob, uint32_t keyBytes, uint8_t* xy) {
    EcJoinXY(blob->body.ecc.x, blob->body.ecc.y, keyBytes, xy);
}

void JoinSm2Point(const KeyBlob* blob, uint8_t* xy) {
    EcJoinXY(blob->body.sm2.x, blob->body.sm2.y, KEY_BLOB_SM2_BYTES, xy);
}

} // namespace

uint32_t Sm2DigestMessage(int zFlag, const KeyBlob* blob, const void* data, uint32_t length,
                          uint8_t* output) {
    if (!data || length == 0 || !output) return 0;
    if (!zFlag) return HashData(HASH_SM3, data, length, output) == 32 ? 32 : 0;
    if (!blob || blob->keyType != KEY_SM2 || blob->size != KEY_BLOB_SM2_BYTES) return 0;
    uint8_t xy[2 * KEY_BLOB_SM2_BYTES];
    JoinSm2Point(blob, xy);
    return Sm2HashMessage(xy, 1, data, length, output) == RESULT_OK ? 32 : 0;
}

ResultCode KeyBlobCurveGenerate(KeyBlob* blob) {
    if (blob->keyType == KEY_SM2) {
        MemSecureZero(&blob->body, sizeof(blob->body));
        KeyBlobSm2Body& b = blob->body.sm2;
        const ResultCode rc = Sm2GenerateKeyPair(b.d, b.x, b.y);
        if (rc != RESULT_OK) MemSecureZero(&blob->body, sizeof(blob->body));
        return rc;
    }
    ScopedEcKey key(blob->keyType);
    if (!key.get()) return RESULT_OUT_OF_MEMORY;
    const uint32_t keyBytes = EcKeyGetBytes(key.get());
    MemSecureZero(&blob->body, sizeof(blob->body));
    blob->size = keyBytes;
    uint8_t xy[kMaxPointBytes];
    const ResultCode rc = EcKeyGenerate(key.get(), blob->body.ecc.d, xy);
    if (rc == RESULT_OK) {
        EcSplitXY(xy, keyBytes, blob->body.ecc.x, blob->body.ecc.y);
    } else {
        MemSecureZero(&blob->body, sizeof(blob->body));
    }
    return rc;
}

ResultCode KeyBlobCurveSignDigest(const KeyBlob* blob, const uint8_t* input, uint8_t* output,
                                  uint32_t* length) {
    ResultCode rc = RESULT_OK;
    if (blob->keyType == KEY_SM2) {
        if (blob->size != KEY_BLOB_SM2_BYTES) return RESULT_INVALID_ARGUMENT;
        if (!KeyBlobSizeQuery(output, length, kSm2SignatureBytes, &rc)) return rc;
        rc = Sm2SignDigestRaw(blob->body.sm2.d, input, output, output + KEY_BLOB_SM2_BYTES);
        if (rc == RESULT_OK && length) *length = kSm2SignatureBytes;
        return rc;
    }
    ScopedEcKey key(blob->keyType);
    if (!key.get()) return RESULT_OUT_OF_MEMORY;
    // The scalar is set (and range-checked) before the size query, so that a
    // blob without a private key fails even a query.
    rc = EcKeySetPrivate(key.get(), blob->body.ecc.d, 0);
    if (rc != RESULT_OK) return rc;
    const uint32_t keyBytes = EcKeyGetBytes(key.get());
    if (blob->size != keyBytes) return RESULT_INVALID_ARGUMENT;
    if (!KeyBlobSizeQuery(output, length, 2 * keyBytes, &rc)) return rc;
    rc = EcKeySignDigest(key.get(), input, output);
    if (rc == RESULT_OK && length) *length = 2 * keyBytes;
    return rc;
}

ResultCode KeyBlobSm2Encrypt(const KeyBlob* blob, const uint8_t* input, uint32_t inputLength,
                             uint8_t* output, uint32_t* length) {
    if (blob->size != KEY_BLOB_SM2_BYTES) return RESULT_INVALID_ARGUMENT;
    return Sm2Encrypt(blob->body.sm2.x, blob->body.sm2.y, input, inputLength, output, length);
}

ResultCode KeyBlobSm2Decrypt(const KeyBlob* blob, const uint8_t* input, uint32_t inputLength,
                             uint8_t* output, uint32_t* length) {
    if (blob->size != KEY_BLOB_SM2_BYTES) return RESULT_INVALID_ARGUMENT;
    return Sm2DecryptAnyOrder(blob->body.sm2.d, input, inputLength, output, length);
}

ResultCode KeyBlobCurveVerifyDigest(const KeyBlob* blob, uint32_t hashId, const uint8_t* digest,
                                    const uint8_t* signature, uint32_t signatureLength) {
    if (blob->keyType == KEY_SM2) {
        if (signatureLength != kSm2SignatureBytes || hashId != HASH_SM3)
            return RESULT_INVALID_ARGUMENT;
        return Sm2VerifyDigestRaw(blob->body.sm2.x, blob->body.sm2.y, digest, signature,
                                  signature + KEY_BLOB_SM2_BYTES);
    }
    ScopedEcKey key(blob->keyType);
    if (!key.get()) return RESULT_OUT_OF_MEMORY;
    const uint32_t keyBytes = EcKeyGetBytes(key.get());
    if (signatureLength != 2 * keyBytes || blob->size != keyBytes) return RESULT_INVALID_ARGUMENT;
    uint8_t xy[kMaxPointBytes];
    JoinPoint(blob, keyBytes, xy);
    return EcVerifyDigestWithPoint(key.get(), xy, digest, signature);
}

ResultCode KeyBlobCurveVerifyData(const KeyBlob* blob, uint32_t hashId, const void* data,
                                  uint32_t dataLength, const uint8_t* signature,
                                  uint32_t signatureLength) {
    ScopedEcKey key;
    const ResultCode rc = EccKeyCreate(blob->keyType, key.out());
    if (rc != RESULT_OK) return rc;
    const uint32_t keyBytes = EcKeyGetBytes(key.get());
    if (!signature || signatureLength != 2 * blob->size || blob->size != keyBytes)
        return RESULT_INVALID_ARGUMENT;
    uint8_t xy[kMaxPointBytes];
    JoinPoint(blob, keyBytes, xy);
    return EccVerifyData(key.get(), xy, hashId, data, dataLength, signature);
}

ResultCode KeyBlobCurveSign(const KeyBlob* blob, uint32_t hashId, const void* data,
                            uint32_t dataLength, uint8_t* output, uint32_t* length) {
    if (blob->keyType == KEY_SM2) {
        uint8_t e[32];
        if (hashId != HASH_SM3 || Sm2DigestMessage(1, blob, data, dataLength, e) != 32)
            return RESULT_INVALID_ARGUMENT;
        return KeyBlobSignDigest(blob, e, output, length);
    }
    ScopedEcKey key(blob->keyType);
    if (!key.get()) return RESULT_OUT_OF_MEMORY;
    const uint32_t keyBytes = EcKeyGetBytes(key.get());
    if (blob->size != keyBytes) return RESULT_INVALID_ARGUMENT;
    ResultCode rc = RESULT_OK;
    if (!KeyBlobSizeQuery(output, length, 2 * keyBytes, &rc)) return rc;
    rc = EccSignData(key.get(), blob->body.ecc.d, hashId, data, dataLength, output);
    if (rc == RESULT_OK) *length = 2 * keyBytes;
    return rc;
}
