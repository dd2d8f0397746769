// Private to the SM2 code and its tests: the cores that work on OpenSSL keys
// and the steps of the one-shot and streaming encryption.
#pragma once

#include <cstdint>

#include <openssl/ec.h>

#include "common/base/result.h"
#include "common/crypto/sm2.h"

// Z of the id (idLength bytes; 0 or a null id: the default id) and the key's
// public point. 1, or 0 (also for an id of 8191 bytes or more).
int Sm2ComputeZDigest(const EC_KEY* key, const char* id, uint32_t idLength, uint8_t* z);
// (r, s) over e with the key's d, or null (d outside [1, n-2], a failed
// random draw or arithmetic). Freed with ECDSA_SIG_free. The key keeps
// (1 + d)^-1 for its next signature.
ECDSA_SIG* Sm2SignCore(EC_KEY* key, const BIGNUM* e);
// 1 when (r, s) verifies over e with the key's point, else 0.
int Sm2VerifyCore(const EC_KEY* key, const ECDSA_SIG* sig, const BIGNUM* e);

// Native-order ciphertext of size bytes into out, whose capacity *outLength
// carries in (zeroed first); *outLength := size + 96. 1 or 0 (the output
// zeroed).
int Sm2EncryptCore(const EC_KEY* key, const uint8_t* msg, uint32_t size, uint8_t* out,
                   uint32_t* outLength);
// The message of a native-order ciphertext; *outLength := size - 96. 1, or 0
// with the output zeroed over its capacity.
int Sm2DecryptCore(const EC_KEY* key, const uint8_t* cipher, uint32_t size, uint8_t* out,
                   uint32_t* outLength);
// The cores for a raw point X||Y or a raw scalar d: 0, RESULT_BAD_DATA (a
// point off the curve, a failed core), RESULT_INVALID_ARGUMENT (d outside
// [1, n-2], no key object).
ResultCode Sm2EncryptWithPoint(const uint8_t* xy, const uint8_t* msg, uint32_t size, uint8_t* out,
                               uint32_t* outLength);
ResultCode Sm2DecryptWithScalar(const uint8_t* d, const uint8_t* cipher, uint32_t size,
                                uint8_t* out, uint32_t* outLength);
// C1 := [k]G and shared := [k]P (x2||y2) for a fresh k.
ResultCode Sm2MakeC1(const uint8_t* x, const uint8_t* y, uint8_t* c1, uint8_t* shared);
ResultCode Sm2EncryptStreamUpdate(Sm2EncryptStreamState* state, int last, const uint8_t* x,
                                  const uint8_t* y, const void* in, uint32_t size, uint8_t* out,
                                  uint32_t* outLength);
