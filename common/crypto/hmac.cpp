// HMAC (RFC 2104) over the digest service, one-shot and streaming.
#include <cstring>

#include "common/base/core.h"
#include "common/crypto/digest_internal.h"

namespace {

// Key and pad buffers: enough for the largest block (144 bytes) and digest.
constexpr uint32_t kHmacBuffer = 256;
constexpr uint8_t kInnerPad = 0x36;
constexpr uint8_t kOuterPad = 0x5C;

bool HmacTakesId(uint32_t hashId) {
    return hashId != HASH_MD5_SHA1 && hashId != HASH_RAW &&
           HashSizesById(hashId, nullptr, nullptr, nullptr) == RESULT_OK;
}

} // namespace

ResultCode HmacPrepareKey(const void* key, uint32_t keySize, uint32_t hashId, uint32_t blockSize,
                          uint8_t* out, uint32_t* outSize) {
    if (!out || !outSize) return RESULT_INVALID_ARGUMENT;
    if (!key || keySize == 0) {
        *outSize = 0;
        return RESULT_OK;
    }
    uint8_t hashed[HASH_MAX_DIGEST_SIZE];
    const void* use = key;
    uint32_t useSize = keySize;
    if (keySize > blockSize) {
        // A key longer than the block is replaced by its digest; one of
        // exactly the block size is used as it stands.
        useSize = HashData(hashId, key, keySize, hashed);
        if (useSize == 0) return RESULT_INVALID_ARGUMENT;
        use = hashed;
    }
    const ResultCode rc = BufCopyOut(use, useSize, out, outSize);
    MemSecureZero(hashed, sizeof(hashed));
    return rc;
}

void HmacMakePad(const void* key, uint32_t keySize, uint32_t blockSize, uint8_t padByte,
                 uint8_t* out) {
    if (!out) return;
    const uint8_t* k = static_cast<const uint8_t*>(key);
    const uint32_t n = k ? (keySize < blockSize ? keySize : blockSize) : 0;
    for (uint32_t i = 0; i < n; ++i)
        out[i] = uint8_t(k[i] ^ padByte);
    for (uint32_t i = n; i < blockSize; ++i)
        out[i] = padByte;
}

ResultCode HmacData(uint32_t hashId, const void* key, uint32_t keySize, const void* data,
                    uint32_t dataSize, uint8_t* mac, uint32_t* macSize) {
    if (!data || dataSize == 0 || !macSize || !HmacTakesId(hashId)) return RESULT_INVALID_ARGUMENT;
    uint32_t block = 0, digest = 0;
    ResultCode rc = HashSizesById(hashId, &block, nullptr, &digest);
    if (rc != RESULT_OK) return rc;
    if (!mac) {
        *macSize = digest;
        return RESULT_OK;
    }
    if (*macSize < digest) {
        *macSize = digest;
        return RESULT_INVALID_ARGUMENT;
    }
    uint8_t keyBuf[kHmacBuffer];
    uint8_t pad[kHmacBuffer];
    uint8_t inner[HASH_MAX_DIGEST_SIZE];
    uint8_t outer[HASH_MAX_DIGEST_SIZE];
    uint32_t keyLen = sizeof(keyBuf);
    rc = HmacPrepareKey(key, keySize, hashId, block, keyBuf, &keyLen);
    if (rc == RESULT_OK) {
        HmacMakePad(keyBuf, keyLen, block, kInnerPad, pad);
        rc = HashTwoBuffers(hashId, pad, block, data, dataSize, inner);
    }
    if (rc == RESULT_OK) {
        HmacMakePad(keyBuf, keyLen, block, kOuterPad, pad);
        rc = HashTwoBuffers(hashId, pad, block, inner, digest, outer);
    }
    if (rc == RESULT_OK) rc = BufCopyOut(outer, digest, mac, macSize);
    MemSecureZero(keyBuf, sizeof(keyBuf));
    MemSecureZero(pad, sizeof(pad));
    MemSecureZero(inner, sizeof(inner));
    MemSecureZero(outer, sizeof(outer));
    return rc;
}

ResultCode HmacCreate(uint32_t hashId, const uint8_t* state, const void* key, uint32_t keySize,
                      HmacContext** hmac) {
    if (!hmac) return RESULT_INVALID_ARGUMENT;
    void* block = nullptr;
    if (MemAlloc(&block, nullptr, sizeof(HmacContext)) != RESULT_OK) return RESULT_OUT_OF_MEMORY;
    HmacContext* h = static_cast<HmacContext*>(block);
    uint8_t keyBuf[kHmacBuffer];
    uint8_t pad[kHmacBuffer];
    uint32_t keyLen = sizeof(keyBuf);
    uint32_t blockSize = 0;
    ResultCode rc = HashCreate(&h->inner, state, hashId);
    if (rc == RESULT_OK) rc = HashCreate(&h->outer, state, hashId);
    if (rc == RESULT_OK) rc = HashGetSizes(h->inner, &blockSize, nullptr, nullptr);
    if (rc == RESULT_OK) rc = HmacPrepareKey(key, keySize, hashId, blockSize, keyBuf, &keyLen);
    if (rc == RESULT_OK) {
        HmacMakePad(keyBuf, keyLen, blockSize, kInnerPad, pad);
        rc = HashUpdate(h->inner, pad, blockSize);
    }
    if (rc == RESULT_OK) {
        HmacMakePad(keyBuf, keyLen, blockSize, kOuterPad, pad);
        rc = HashUpdate(h->outer, pad, blockSize);
    }
    MemSecureZero(keyBuf, sizeof(keyBuf));
    MemSecureZero(pad, sizeof(pad));
    if (rc != RESULT_OK) {
        HmacFree(h);
        return rc;
    }
    *hmac = h;
    return RESULT_OK;
}

ResultCode HmacUpdate(HmacContext* hmac, const void* data, uint32_t size) {
    if (!hmac || !data) return RESULT_INVALID_ARGUMENT;
    return HashUpdate(hmac->inner, data, size);
}

ResultCode HmacFinal(HmacContext* hmac, uint8_t* mac, uint32_t* macSize) {
    if (!hmac || !macSize) return RESULT_INVALID_ARGUMENT;
    uint32_t digest = 0;
    ResultCode rc = HashGetSizes(hmac->inner, nullptr, nullptr, &digest);
    if (rc != RESULT_OK) return rc;
    if (!mac) {
        *macSize = digest;
        return RESULT_OK;
    }
    if (*macSize < digest) {
        *macSize = digest;
        return RESULT_BUFFER_TOO_SMALL;
    }
    uint8_t inner[HASH_MAX_DIGEST_SIZE];
    uint8_t outer[HASH_MAX_DIGEST_SIZE];
    rc = HashFinal(hmac->inner, inner);
    if (rc == RESULT_OK) rc = HashUpdate(hmac->outer, inner, digest);
    if (rc == RESULT_OK) rc = HashFinal(hmac->outer, outer);
    if (rc == RESULT_OK) rc = BufCopyOut(outer, digest, mac, macSize);
    MemSecureZero(inner, sizeof(inner));
    MemSecureZero(outer, sizeof(outer));
    return rc;
}

ResultCode HmacFinish(HmacContext* hmac, const void* data, uint32_t size, uint8_t* mac,
                      uint32_t* macSize) {
    if (!mac) return HmacFinal(hmac, nullptr, macSize);
    ResultCode rc = HmacUpdate(hmac, data, size);
    if (rc != RESULT_OK) return rc;
    return HmacFinal(hmac, mac, macSize);
}

ResultCode HmacFree(HmacContext* hmac) {
    if (!hmac) return RESULT_OK;
    if (hmac->inner) HashFree(hmac->inner);
    if (hmac->outer) HashFree(hmac->outer);
    MemSecureZero(hmac, sizeof(*hmac));
    DigestNotifyRelease(hmac, sizeof(*hmac));
    MemFree(&hmac);
    return RESULT_OK;
}
