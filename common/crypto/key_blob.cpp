// The key blob's entry points: argument checks, the dispatch on the key
// type, and the RSA rows over the RSA service. The SM2 and curve rows are in
// key_blob_ec.cpp.
#include <cstring>

#include "common/base/core.h"
#include "common/crypto/digest.h"
#include "common/crypto/ec.h"
#include "common/crypto/key_blob.h"
#include "common/crypto/key_blob_internal.h"
#include "common/crypto/padding.h"
#include "common/crypto/rsa.h"

namespace {

// The scratch that signatures and recovered blocks pass through: room for
// any signature the key types make (a 4096-bit RSA block, r || s of P-521).
constexpr uint32_t kScratch = 1024;

// The record's exponent length must lie inside its field before e is read.
bool RsaBlobUsable(const KeyBlob* blob) {
    return RsaIsSupportedSize(blob->size) && blob->body.rsa.exponentLength != 0 &&
           blob->body.rsa.exponentLength <= RSA_MAX_MODULUS_BYTES;
}

ResultCode RsaSignDigest(const KeyBlob* blob, const uint8_t* input, uint8_t* output,
                         uint32_t* length) {
    if (!RsaIsSupportedSize(blob->size)) return RESULT_INVALID_ARGUMENT;
    ResultCode rc = RESULT_OK;
    if (!KeyBlobSizeQuery(output, length, blob->size, &rc)) return rc;
    rc = RsaPrivateEncryptRecord(blob->size, &blob->body.rsa, input, output);
    if (rc == RESULT_OK && length) *length = blob->size;
    return rc;
}

// Encrypt and decrypt share their checks: an input of exactly the modulus
// length, then the size query.
ResultCode RsaCrypt(const KeyBlob* blob, bool decrypt, const uint8_t* input, uint32_t inputLength,
                    uint8_t* output, uint32_t* length) {
    if (!RsaBlobUsable(blob) || inputLength != blob->size) return RESULT_INVALID_ARGUMENT;
    ResultCode rc = RESULT_OK;
    if (!KeyBlobSizeQuery(output, length, blob->size, &rc)) return rc;
    const RsaPrivateRecord& r = blob->body.rsa;
    rc = decrypt ? RsaPrivateDecryptRecord(blob->size, &r, input, output)
                 : RsaPublicRaw(blob->size, r.n, r.e, r.exponentLength, input, output);
    if (rc == RESULT_OK) *length = blob->size;
    return rc;
}

ResultCode RsaVerifyDigest(const KeyBlob* blob, uint32_t hashId, const uint8_t* digest,
                           const uint8_t* signature, uint32_t signatureLength) {
    uint8_t block[kScratch] = {};
    uint32_t blockLength = sizeof(block);
    ResultCode rc = KeyBlobEncrypt(blob, signature, signatureLength, block, &blockLength);
    if (rc != RESULT_OK) return rc;
    uint32_t contentLength = 0;
    rc = UnpadBlock(block, blob->size, PAD_TYPE1, blob->size, block, &contentLength);
    if (rc != RESULT_OK) return rc;
    uint8_t expected[HASH_DIGEST_INFO_PREFIX_MAX + HASH_MAX_DIGEST_SIZE];
    uint32_t expectedLength = HashDigestInfoPrefix(hashId, expected);
    if (expectedLength != 0) {
        const uint32_t digestLength = expected[expectedLength - 1];
        std::memcpy(expected + expectedLength, digest, digestLength);
        expectedLength += digestLength;
    } else if (hashId == HASH_MD5_SHA1) {
        expectedLength = 36; // the TLS 1.0 form: the two digests without a DigestInfo
        std::memcpy(expected, digest, expectedLength);
    } else {
        return RESULT_INVALID_ARGUMENT;
    }
    if (contentLength != expectedLength || std::memcmp(block, expected, expectedLength) != 0)
        return RESULT_VERIFY_FAILED;
    return RESULT_OK;
}

// The digest that KeyBlobVerify checks for RSA and SM2 blobs, into a
// scratch of 256 bytes; its length, or 0 when it cannot be made.
uint32_t VerifyDigest(const KeyBlob* blob, int zFlag, uint32_t hashId, const void* data,
                      uint32_t dataLength, uint8_t* digest) {
    if (hashId == HASH_SM3 && blob->keyType == KEY_SM2)
        return Sm2DigestMessage(zFlag, blob, data, dataLength, digest);
    if (hashId == HASH_MD5_SHA1) {
        const uint8_t md5 = HashData(HASH_MD5, data, dataLength, digest);
        const uint8_t sha1 = md5 ? HashData(HASH_SHA1, data, dataLength, digest + md5) : 0;
        return sha1 ? uint32_t(md5) + sha1 : 0;
    }
    return HashData(hashId, data, dataLength, digest);
}

} // namespace

KeyBlobKind KeyBlobKindOf(uint32_t keyType) {
    switch (keyType) {
    case KEY_RSA:
        return KeyBlobKind::Rsa;
    case KEY_SM2:
        return KeyBlobKind::Sm2;
    case KEY_ECC_P192:
    case KEY_ECC_P224:
    case KEY_ECC_P256:
    case KEY_ECC_P384:
    case KEY_ECC_P521:
    case KEY_ECC_SECP192K1:
    case KEY_ECC_SECP224K1:
    case KEY_ECC_SECP256K1:
    case KEY_ECC_EXPLICIT:
        return KeyBlobKind::Curve;
    default:
        return KeyBlobKind::Unsupported;
    }
}

bool KeyBlobSizeQuery(uint8_t* output, uint32_t* length, uint32_t needed, ResultCode* rc) {
    *rc = RESULT_OK;
    if (!output) {
        if (length) *length = needed;
        return false;
    }
    if (length && *length < needed) {
        *length = needed;
        *rc = RESULT_BUFFER_TOO_SMALL;
        return false;
    }
    return true;
}

ResultCode KeyBlobGenerate(KeyBlob* blob) {
    if (!blob) return RESULT_INVALID_ARGUMENT;
    switch (KeyBlobKindOf(blob->keyType)) {
    case KeyBlobKind::Rsa: {
        if (!RsaIsSupportedSize(blob->size)) return RESULT_INVALID_ARGUMENT;
        RsaPrivateRecord& r = blob->body.rsa;
        MemSecureZero(&blob->body, sizeof(blob->body));
        r.exponentLength = 4;
        const ResultCode rc =
            RsaGenerateKeyParts(blob->size * 8, r.n, r.e, r.d, r.p, r.q, r.dp, r.dq, r.qinv);
        if (rc != RESULT_OK) MemSecureZero(&blob->body, sizeof(blob->body));
        return rc;
    }
    case KeyBlobKind::Sm2:
    case KeyBlobKind::Curve:
        return KeyBlobCurveGenerate(blob);
    default:
        return RESULT_UNSUPPORTED_ALGORITHM;
    }
}

ResultCode KeyBlobSignDigest(const KeyBlob* blob, const uint8_t* input, uint8_t* output,
                             uint32_t* length) {
    if (!blob || !input || (!output && !length)) return RESULT_INVALID_ARGUMENT;
    switch (KeyBlobKindOf(blob->keyType)) {
    case KeyBlobKind::Rsa:
        return RsaSignDigest(blob, input, output, length);
    case KeyBlobKind::Sm2:
    case KeyBlobKind::Curve:
        return KeyBlobCurveSignDigest(blob, input, output, length);
    default:
        return RESULT_UNSUPPORTED_ALGORITHM;
    }
}

ResultCode KeyBlobSignPkcs1(const KeyBlob* blob, uint32_t hashId, const uint8_t* digest,
                            uint8_t* output, uint32_t* length) {
    if (!blob || !digest || !output) return RESULT_INVALID_ARGUMENT;
    if (KeyBlobKindOf(blob->keyType) == KeyBlobKind::Unsupported)
        return RESULT_UNSUPPORTED_ALGORITHM;
    // The block is padded to the blob's size inside a scratch of its own.
    if (blob->size > kScratch) return RESULT_INVALID_ARGUMENT;
    uint8_t block[kScratch];
    const uint8_t prefixLength = HashDigestInfoPrefix(hashId, block);
    if (prefixLength == 0) return RESULT_INVALID_ARGUMENT;
    const uint32_t digestLength = block[prefixLength - 1];
    std::memcpy(block + prefixLength, digest, digestLength);
    uint32_t padded = 0;
    ResultCode rc =
        PadBlock(block, prefixLength + digestLength, PAD_TYPE1, blob->size, block, &padded);
    if (rc != RESULT_OK) return rc;
    uint8_t signature[kScratch] = {};
    uint32_t signatureLength = sizeof(signature);
    rc = KeyBlobSignDigest(blob, block, signature, &signatureLength);
    if (rc != RESULT_OK) return rc;
    if (length && *length < signatureLength) {
        *length = signatureLength;
        return RESULT_BUFFER_TOO_SMALL;
    }
    std::memcpy(output, signature, signatureLength);
    if (length) *length = signatureLength;
    return RESULT_OK;
}

ResultCode KeyBlobEncrypt(const KeyBlob* blob, const uint8_t* input, uint32_t inputLength,
                          uint8_t* output, uint32_t* length) {
    if (!blob || !input || !length) return RESULT_INVALID_ARGUMENT;
    switch (KeyBlobKindOf(blob->keyType)) {
    case KeyBlobKind::Rsa:
        return RsaCrypt(blob, false, input, inputLength, output, length);
    case KeyBlobKind::Sm2:
        return KeyBlobSm2Encrypt(blob, input, inputLength, output, length);
    default:
        return RESULT_UNSUPPORTED_ALGORITHM;
    }
}

ResultCode KeyBlobDecrypt(const KeyBlob* blob, const uint8_t* input, uint32_t inputLength,
                          uint8_t* output, uint32_t* length) {
    if (!blob || !input || !length) return RESULT_INVALID_ARGUMENT;
    switch (KeyBlobKindOf(blob->keyType)) {
    case KeyBlobKind::Rsa:
        return RsaCrypt(blob, true, input, inputLength, output, length);
    case KeyBlobKind::Sm2:
        return KeyBlobSm2Decrypt(blob, input, inputLength, output, length);
    default:
        return RESULT_UNSUPPORTED_ALGORITHM;
    }
}

ResultCode KeyBlobVerifyDigest(const KeyBlob* blob, uint32_t hashId, const uint8_t* digest,
                               const uint8_t* signature, uint32_t signatureLength) {
    if (!blob || !digest || !signature || signatureLength == 0) return RESULT_INVALID_ARGUMENT;
    switch (KeyBlobKindOf(blob->keyType)) {
    case KeyBlobKind::Rsa:
        return RsaVerifyDigest(blob, hashId, digest, signature, signatureLength);
    case KeyBlobKind::Sm2:
    case KeyBlobKind::Curve:
        return KeyBlobCurveVerifyDigest(blob, hashId, digest, signature, signatureLength);
    default:
        return RESULT_UNSUPPORTED_ALGORITHM;
    }
}

ResultCode KeyBlobVerify(const KeyBlob* blob, int zFlag, uint32_t hashId, const void* data,
                         uint32_t dataLength, const uint8_t* signature, uint32_t signatureLength) {
    if (!blob || !data || dataLength == 0) return RESULT_INVALID_ARGUMENT;
    const KeyBlobKind kind = KeyBlobKindOf(blob->keyType);
    if (kind == KeyBlobKind::Unsupported) return RESULT_UNSUPPORTED_ALGORITHM;
    if (kind == KeyBlobKind::Curve)
        return KeyBlobCurveVerifyData(blob, hashId, data, dataLength, signature, signatureLength);
    uint8_t digest[256];
    if (VerifyDigest(blob, zFlag, hashId, data, dataLength, digest) == 0)
        return RESULT_INVALID_ARGUMENT;
    return KeyBlobVerifyDigest(blob, hashId, digest, signature, signatureLength);
}

ResultCode KeyBlobSign(const KeyBlob* blob, uint32_t hashId, const void* data, uint32_t dataLength,
                       uint8_t* output, uint32_t* length) {
    if (!blob || !length) return RESULT_INVALID_ARGUMENT;
    switch (KeyBlobKindOf(blob->keyType)) {
    case KeyBlobKind::Rsa: {
        uint8_t block[RSA_MAX_MODULUS_BYTES];
        const ResultCode rc =
            RsaPkcs1SignEncode(blob->size, hashId, data, dataLength, block, nullptr);
        if (rc != RESULT_OK) return rc;
        return KeyBlobSignDigest(blob, block, output, length);
    }
    case KeyBlobKind::Sm2:
    case KeyBlobKind::Curve:
        return KeyBlobCurveSign(blob, hashId, data, dataLength, output, length);
    default:
        return RESULT_UNSUPPORTED_ALGORITHM;
    }
}
