// SM2 on the SM2 curve: the signer's Z value and the message digest,
// signing and verification with raw r||s, public-key encryption and
// decryption in both ciphertext orders, a streaming encryptor and the SM3 key
// derivation function shared with the key agreement.
//
// Numbers (d, x, y, r, s) are 32-byte big-endian; a public key is X||Y, 64
// bytes without a format byte. A user id is NUL-terminated text; null or
// empty means the default id "1234567812345678". Ciphertexts of an L-byte
// message are L + 96 bytes: C1 = x1||y1 (64), C3 = SM3 digest (32), C2 (L).
//
// Length arguments marked "size query" follow the library's rule: no output
// buffer stores the size needed and returns 0; a capacity below it stores the
// size needed and returns RESULT_BUFFER_TOO_SMALL. Key objects, contexts and
// scratch are made and freed inside each call; secrets are wiped.
#pragma once

#include <cstdint>

#include <openssl/ec.h>

#include "common/base/result.h"
#include "common/crypto/sm3.h"

#define SM2_ORDER_C1C2C3 1u
#define SM2_ORDER_C1C3C2 2u // the library's native order
#define SM2_DEFAULT_ID "1234567812345678"
#define SM2_ID_LIMIT 8191u // ids must be shorter
#define SM2_KDF_LIMIT 0x40000000u
#define SM2_CIPHER_OVERHEAD 96u

// Caller-held state of a streaming encryption: all zero before a new stream,
// zeroed again after its last call (and after a failed call).
struct Sm2EncryptStreamState {
    uint32_t started; // 1 once C1 was written
    uint8_t x2[32];   // the shared point
    uint8_t y2[32];
    uint32_t kdfCounter; // the last KDF counter value used
    Sm3Context sm3;      // accumulates C3
};

// d, x, y := a fresh key pair. RESULT_INVALID_ARGUMENT, RESULT_OUT_OF_MEMORY,
// RESULT_BAD_DATA (also for a failed random draw).
ResultCode Sm2GenerateKeyPair(uint8_t* d, uint8_t* x, uint8_t* y);
// x, y := d x G. d outside [1, n-2]: RESULT_INVALID_ARGUMENT.
ResultCode Sm2PublicFromPrivate(const uint8_t* d, uint8_t* x, uint8_t* y);
// z := Z of the id and the point x||y (32 bytes). RESULT_BAD_DATA for a point
// off the curve or an id of 8191 bytes or more.
ResultCode Sm2ComputeZ(const char* id, const uint8_t* x, const uint8_t* y, uint8_t* z);
// r, s := signature of a 32-byte digest e. d outside [1, n-2]:
// RESULT_INVALID_ARGUMENT; RESULT_BAD_DATA when signing fails.
ResultCode Sm2SignDigestRaw(const uint8_t* d, const uint8_t* digest, uint8_t* r, uint8_t* s);
// 0, RESULT_VERIFY_FAILED, or RESULT_INVALID_ARGUMENT for a point off the curve.
ResultCode Sm2VerifyDigestRaw(const uint8_t* x, const uint8_t* y, const uint8_t* digest,
                              const uint8_t* r, const uint8_t* s);
// signature (64 bytes) over SM3(Z || data), Z of the default id and d x G;
// *sigLength := 64. No size query.
ResultCode Sm2SignMessage(const uint8_t* d, const void* data, uint32_t size, uint8_t* signature,
                          uint32_t* sigLength);

// C1||C3||C2 (size query, size + 96). size must be non-zero.
ResultCode Sm2Encrypt(const uint8_t* x, const uint8_t* y, const void* msg, uint32_t size,
                      uint8_t* out, uint32_t* outLength);
ResultCode Sm2EncryptOrdered(const uint8_t* x, const uint8_t* y, const void* msg, uint32_t size,
                             uint8_t* out, uint32_t* outLength, uint32_t order);
// The message of a ciphertext in either order (size query, length - 96).
// Ciphertexts under 96 bytes: RESULT_INVALID_ARGUMENT. A ciphertext that does
// not decrypt: RESULT_BAD_DATA with the output zeroed over its capacity.
ResultCode Sm2DecryptAnyOrder(const uint8_t* d, const uint8_t* cipher, uint32_t size, uint8_t* out,
                              uint32_t* outLength);
ResultCode Sm2DecryptOrdered(const uint8_t* d, const uint8_t* cipher, uint32_t size, uint8_t* out,
                             uint32_t* outLength, uint32_t order);
// One chunk of a C1||C2||C3 stream (size query per call): every call but the
// last takes a multiple of 64 bytes; the first writes C1 before its C2 bytes,
// the last writes C3 after them. x and y are needed by the first call only.
ResultCode Sm2EncryptStream(const uint8_t* x, const uint8_t* y, int last,
                            Sm2EncryptStreamState* state, const void* in, uint32_t size,
                            uint8_t* out, uint32_t* outLength);

// ---------------------------------------------------------------------------
// Used by the EC key object, the key blobs and the key agreement

// e := SM3(Z || data) with zFlag (Z of the default id and X||Y), else
// SM3(data). RESULT_INVALID_ARGUMENT, RESULT_BAD_DATA.
ResultCode Sm2HashMessage(const uint8_t* xy, int zFlag, const void* data, uint32_t size,
                          uint8_t* e);
// z := Z of the id and X||Y. RESULT_INVALID_ARGUMENT, RESULT_BAD_DATA.
ResultCode Sm2ComputeZFromPoint(const char* id, const uint8_t* xy, uint8_t* z);
// The KDF of SM2 over SM3: out := SM3(z || ct) || SM3(z || ct+1) || ... cut
// to size bytes, ct starting at 1 or at *counter + 1; *counter (may be null)
// := the last value used. 1, or 0 for a length above 0x40000000 or a null
// argument.
int Sm2Kdf(uint8_t* out, uint32_t size, uint32_t* counter, const uint8_t* z, uint32_t zSize);
// Raw signature over digest (read as a number) with the library key's d:
// 1 with *sigLength := 64, or -1.
int Sm2SignRaw(const uint8_t* digest, uint32_t digestLength, uint8_t* signature,
               uint32_t* sigLength, EC_KEY* key);
// 1 valid, 0 invalid, -1 error (a signature length that is not positive and
// even).
int Sm2VerifyRaw(const uint8_t* digest, uint32_t digestLength, const uint8_t* signature,
                 uint32_t sigLength, EC_KEY* key);
