// The key blob: the one record in which the library passes an asymmetric key
// (RSA, SM2 or an ECDSA/ECDH curve key, public or private) between its
// modules, and the operations that generate a key pair into a blob and sign,
// verify, encrypt and decrypt with one by dispatching on its key type to the
// RSA service, the SM2 operations or the EC key object.
//
// A blob lives in its caller's memory; the operations keep no state between
// calls and may run on any thread, one call per blob at a time. No flag tells
// a public blob from a private one: each operation takes the fields it needs,
// and the private-key operations refuse a blob whose private value is zero
// or out of range (RESULT_INVALID_ARGUMENT), so a public blob never signs or
// decrypts.
//
// Length arguments point to a u32 that follows the size-query rule: with no
// output the size needed is stored and 0 returned; with a stored capacity
// below the size needed, the size needed is stored and
// RESULT_BUFFER_TOO_SMALL returned. Where a length may be null, an output
// given without one is taken to be large enough for the size needed (the
// modulus length for RSA, 64 for SM2, twice the key bytes for a curve key).
// Outputs are unreliable after a failure. Key types outside the table below
// give RESULT_UNSUPPORTED_ALGORITHM from every operation.
#pragma once

#include <cstdint>

#include "common/base/result.h"
#include "common/crypto/rsa.h"

// ---------------------------------------------------------------------------
// Key types (the curve types are the EC module's ids)

#define KEY_RSA 1u
#ifndef KEY_SM2
#define KEY_SM2 2u
#endif
// A curve key whose curve is not known yet (id-ecPublicKey); no operation
// here takes it.
#define KEY_ECDSA 3u
#ifndef KEY_ECC
#define KEY_ECC 0x100u // flag of every ECDSA/ECDH curve type (KEY_ECC_P192 0x101 ...)
#endif

#define KEY_BLOB_SM2_BYTES 32u
#define KEY_BLOB_ECC_ROOM 256u

struct KeyBlobSm2Body {
    uint8_t x[KEY_BLOB_SM2_BYTES];
    uint8_t y[KEY_BLOB_SM2_BYTES];
    uint8_t d[KEY_BLOB_SM2_BYTES];
};

// Each number is size bytes long at the start of its field.
struct KeyBlobEccBody {
    uint8_t x[KEY_BLOB_ECC_ROOM];
    uint8_t y[KEY_BLOB_ECC_ROOM];
    uint8_t d[KEY_BLOB_ECC_ROOM];
};

struct KeyBlob {
    uint32_t keyType; // KEY_RSA, KEY_SM2 or a curve type
    // The RSA modulus length in bytes (128, 256 or 512), 32 for SM2, the
    // curve's key bytes for a curve key.
    uint32_t size;
    // As large as the RSA form; zero beyond what the key type's form fills.
    union {
        RsaPrivateRecord rsa;
        KeyBlobSm2Body sm2;
        KeyBlobEccBody ecc;
    } body;
};
static_assert(sizeof(KeyBlobSm2Body) == 96, "SM2 body: x, y, d of 32 bytes");
static_assert(sizeof(KeyBlobEccBody) == 768, "curve body: x, y, d of 256 bytes");
static_assert(sizeof(KeyBlob) == 2828, "KeyBlob: type, size and the RSA record");

// A fresh key pair of the blob's key type. RSA: size set by the caller (128,
// 256 or 512, else RESULT_INVALID_ARGUMENT), e = 65537 at exponent length 4.
// SM2: d, x and y, the size left as the caller set it. Curve keys: d, x and
// y, size := the curve's key bytes (RESULT_OUT_OF_MEMORY for a type without
// a cached curve). RESULT_INVALID_ARGUMENT for a null blob; generation
// failures pass through (a failed random draw never leaves a key).
ResultCode KeyBlobGenerate(KeyBlob* blob);

// The private-key primitive over a prepared input: RSA, the raw private
// operation on a size-byte block (size bytes out); SM2, r || s over a
// 32-byte digest (64 bytes); curve keys, r || s over a key-bytes digest (2 x
// key bytes). length may be null (see above). RESULT_INVALID_ARGUMENT for a
// null blob or input, neither output nor length, a size that does not fit
// the key type, or a blob without a valid private value.
ResultCode KeyBlobSignDigest(const KeyBlob* blob, const uint8_t* input, uint8_t* output,
                             uint32_t* length);
// A PKCS#1 v1.5 signature of a digest (the length the hash id's DigestInfo
// prefix names): the prefix and the digest padded to a type-1 block and
// signed with KeyBlobSignDigest. RESULT_INVALID_ARGUMENT for a null blob,
// digest or output, or a hash id without a prefix; length may be null.
ResultCode KeyBlobSignPkcs1(const KeyBlob* blob, uint32_t hashId, const uint8_t* digest,
                            uint8_t* output, uint32_t* length);
// The digest an SM2 signature covers: with zFlag, SM3(Z || data) with Z of
// the default user id and the blob's point (the blob must be KEY_SM2 with
// size 32); without, SM3(data). Returns 32 with output (32 bytes) written,
// or 0 for null data or output, length 0, or a blob that does not fit.
uint32_t Sm2DigestMessage(int zFlag, const KeyBlob* blob, const void* data, uint32_t length,
                          uint8_t* output);

// Public-key encryption. RSA: the raw public operation on an input of
// exactly size bytes (size bytes out). SM2: C1 || C3 || C2, input length +
// 96 bytes. length is required. RESULT_INVALID_ARGUMENT for a null blob,
// input or length, an RSA input of another length or a blob whose size does
// not fit; RESULT_UNSUPPORTED_ALGORITHM for a curve key (which does not
// encrypt).
ResultCode KeyBlobEncrypt(const KeyBlob* blob, const uint8_t* input, uint32_t inputLength,
                          uint8_t* output, uint32_t* length);
// Private-key decryption: RSA's raw private operation (size bytes in and
// out); SM2 ciphertexts in either order (input length - 96 bytes out).
// Results as KeyBlobEncrypt, plus the refusal of a blob without a valid
// private value and the SM2 decryption's RESULT_BAD_DATA.
ResultCode KeyBlobDecrypt(const KeyBlob* blob, const uint8_t* input, uint32_t inputLength,
                          uint8_t* output, uint32_t* length);

// Verifies a signature of a digest. RSA: the block must be a type-1 padding
// of exactly the hash id's DigestInfo prefix and digest (HASH_MD5_SHA1: the
// 36-byte digest alone). SM2: a 64-byte r || s and HASH_SM3. Curve keys:
// r || s of 2 x key bytes over the digest. 0 or RESULT_VERIFY_FAILED;
// RESULT_INVALID_ARGUMENT for null arguments, a signature length of 0 or one
// that does not fit, or a hash id without a prefix (RSA); RESULT_BAD_DATA for
// an RSA block that is not a type-1 padding.
ResultCode KeyBlobVerifyDigest(const KeyBlob* blob, uint32_t hashId, const uint8_t* digest,
                               const uint8_t* signature, uint32_t signatureLength);
// Verifies a signature of data: the digest by the hash id (SM3 on an SM2
// blob with the Z value when zFlag is set; HASH_MD5_SHA1 is MD5 || SHA-1 of
// the data; curve keys cut the digest to the order), then as
// KeyBlobVerifyDigest. RESULT_INVALID_ARGUMENT for a null blob or data or
// length 0; the digest's and the verification's codes otherwise.
ResultCode KeyBlobVerify(const KeyBlob* blob, int zFlag, uint32_t hashId, const void* data,
                         uint32_t dataLength, const uint8_t* signature, uint32_t signatureLength);
// Signs data: RSA with a PKCS#1 v1.5 DigestInfo block of the hash id (no
// HASH_MD5_SHA1); SM2 with HASH_SM3 over Z (the default user id) and the
// data; curve keys with ECDSA over the digest cut to the order. length is
// required. RESULT_INVALID_ARGUMENT for a null blob or length, missing data,
// a hash id the key type does not take, or a blob without a valid private
// value.
ResultCode KeyBlobSign(const KeyBlob* blob, uint32_t hashId, const void* data, uint32_t dataLength,
                       uint8_t* output, uint32_t* length);
