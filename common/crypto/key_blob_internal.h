// Private to the crypto module: what the key blob's entry points
// (key_blob.cpp, which also holds the RSA rows) share with its SM2 and curve
// rows (key_blob_ec.cpp).
#pragma once

#include <cstdint>

#include "common/crypto/key_blob.h"

enum class KeyBlobKind { Rsa, Sm2, Curve, Unsupported };

// The form of a key type: KEY_RSA, KEY_SM2, the eight cached curve types and
// KEY_ECC_EXPLICIT (a curve type without a cached curve), or none of them.
KeyBlobKind KeyBlobKindOf(uint32_t keyType);

// The size-query rule of the blob operations, where a null length means an
// output large enough. Returns true when the caller goes on to write
// output; otherwise *rc holds the result (0 with *length := needed for a
// size query, RESULT_BUFFER_TOO_SMALL for a short buffer).
bool KeyBlobSizeQuery(uint8_t* output, uint32_t* length, uint32_t needed, ResultCode* rc);

// The SM2 and curve rows of the entry points of the same names; each takes
// a blob of KeyBlobKind Sm2 or Curve whose arguments the entry point checked.
ResultCode KeyBlobCurveGenerate(KeyBlob* blob);
ResultCode KeyBlobCurveSignDigest(const KeyBlob* blob, const uint8_t* input, uint8_t* output,
                                  uint32_t* length);
ResultCode KeyBlobSm2Encrypt(const KeyBlob* blob, const uint8_t* input, uint32_t inputLength,
                             uint8_t* output, uint32_t* length);
ResultCode KeyBlobSm2Decrypt(const KeyBlob* blob, const uint8_t* input, uint32_t inputLength,
                             uint8_t* output, uint32_t* length);
ResultCode KeyBlobCurveVerifyDigest(const KeyBlob* blob, uint32_t hashId, const uint8_t* digest,
                                    const uint8_t* signature, uint32_t signatureLength);
// Curve keys only (SM2 blobs verify through the digest as RSA ones do).
ResultCode KeyBlobCurveVerifyData(const KeyBlob* blob, uint32_t hashId, const void* data,
                                  uint32_t dataLength, const uint8_t* signature,
                                  uint32_t signatureLength);
ResultCode KeyBlobCurveSign(const KeyBlob* blob, uint32_t hashId, const void* data,
                            uint32_t dataLength, uint8_t* output, uint32_t* length);
