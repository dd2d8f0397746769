// Elliptic-curve keys over prime fields: the nine cached curve groups, the
// EcKey object, raw formats for points, scalars and signatures, ECDSA and SM2
// signing and verification of digests with raw r||s signatures, ECDH, point
// addition, a public-key check, keys from and to explicit curve parameters,
// and the flat ECC API.
//
// Raw formats (big-endian, left-padded with zero bytes to the key bytes of
// the curve, the byte length of its group order):
//   scalar d      key bytes
//   point X||Y    2 x key bytes, uncompressed, without a format byte
//   signature r||s 2 x key bytes
//   digest        key bytes, as EcKeyDigestForSign makes it
//
// An EcKey belongs to one thread at a time. Functions take null pointers
// where their comment says so and refuse them with RESULT_INVALID_ARGUMENT
// elsewhere. Outputs are unreliable after a failure.
#pragma once

#include <cstdint>

#include <openssl/ec.h>

#include "common/base/result.h"

// ---------------------------------------------------------------------------
// Curve types (the same ids serve as key types of a KeyBlob)

#ifndef KEY_SM2
#define KEY_SM2 2u
#endif
#ifndef KEY_ECC
#define KEY_ECC 0x100u // flag of every ECDSA/ECDH curve; the low byte picks the curve
#endif
#define KEY_ECC_P192 0x101u      // prime192v1, 192 bits, 24 bytes
#define KEY_ECC_P224 0x102u      // secp224r1, 224 bits, 28 bytes
#define KEY_ECC_P256 0x103u      // prime256v1, 256 bits, 32 bytes
#define KEY_ECC_P384 0x104u      // secp384r1, 384 bits, 48 bytes
#define KEY_ECC_P521 0x105u      // secp521r1, 521 bits, 66 bytes
#define KEY_ECC_SECP192K1 0x111u // 192 bits, 24 bytes
#define KEY_ECC_SECP224K1 0x112u // order of 225 bits over a 224-bit field: 29 bytes
#define KEY_ECC_SECP256K1 0x113u // 256 bits, 32 bytes
#define KEY_ECC_EXPLICIT 0x1FFu  // explicit parameters that equal none of the nine

#define EC_CURVE_COUNT 9u
#define EC_DESCRIPTION_SIZE 65u // 64 characters and a NUL
#define EC_EXPLICIT_MAX_BYTES 256u
#define EC_HEX_FIELD_SIZE 257u      // p, a, b, Gx, Gy: up to 256 digits and a NUL
#define EC_HEX_ORDER_SIZE 513u      // the order: up to 512 digits and a NUL
#define EC_MAX_CACHED_KEY_BYTES 66u // P-521, the largest cached curve

// ---------------------------------------------------------------------------
// Records

struct EcKey {
    uint32_t curveType;    // a curve type above (KEY_ECC_EXPLICIT for an unmatched curve)
    uint16_t reserved;     // always 0
    uint16_t keyBytes;     // (keyBits + 7) / 8
    uint16_t keyBits;      // bit length of the group order
    BN_CTX* bnCtx;         // owned scratch context of the key's point arithmetic
    EC_KEY* key;           // owned: its own copy of the group, and once set d and the point
    const EC_GROUP* group; // borrowed from key
    char description[EC_DESCRIPTION_SIZE];
};

// The explicit-curve record. Hex text is upper case when the library writes
// it, each value with exactly 2 x bytes digits.
struct EcCurveParams {
    uint32_t zero;      // must be 0
    uint16_t bits;      // bit length of the group order
    uint16_t bytes;     // (bits + 7) / 8, 1..256
    uint16_t fieldType; // 1 = prime field (the only kind that makes a key), 2 = binary
    char p[EC_HEX_FIELD_SIZE];
    char a[EC_HEX_FIELD_SIZE];
    char b[EC_HEX_FIELD_SIZE];
    char gx[EC_HEX_FIELD_SIZE];
    char gy[EC_HEX_FIELD_SIZE];
    char order[EC_HEX_ORDER_SIZE];
    uint8_t cofactor; // 0 on import: any cofactor matches a cached curve
    char name[EC_DESCRIPTION_SIZE];
};
static_assert(sizeof(EcCurveParams) == 1876, "EcCurveParams: 1874 bytes of fields, 4-aligned");
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(EcKey) == 92, "EcKey: 10 bytes of sizes, three pointers, 65 of text");
#endif

// ---------------------------------------------------------------------------
// Key objects (used by the key blobs and the SM2 code)

// A new library key on a copy of the cached group of the curve type, or null
// (a type outside the cache, or an OpenSSL failure). Freed with EC_KEY_free.
EC_KEY* EcNewKeyByType(uint32_t curveType);
EC_KEY* EcNewSm2Key();

// A new key object without d or point, or null (a type outside the cache, or
// no memory). Destroyed with EcKeyDestroy.
EcKey* EcKeyCreate(uint32_t curveType);
// Frees the context and the library key, wipes and frees the object and
// clears *key; a null key or *key is ignored.
void EcKeyDestroy(EcKey** key);
// Key bytes or key bits; 0 for a null key.
uint32_t EcKeyGetBytes(const EcKey* key);
uint32_t EcKeyGetBits(const EcKey* key);

// A fresh key pair: d (key bytes) and X||Y (2 x key bytes); the key keeps
// both. RESULT_INVALID_ARGUMENT, RESULT_BAD_DATA (also for a failed random
// draw).
ResultCode EcKeyGenerate(EcKey* key, uint8_t* d, uint8_t* xy);
// Sets the private scalar d (key bytes) and, with derive, the public point
// d x G. d outside [1, n-1] (SM2: [1, n-2]) is refused with
// RESULT_INVALID_ARGUMENT, so a key without a private scalar never signs.
// RESULT_BAD_DATA when the point cannot be set.
ResultCode EcKeySetPrivate(EcKey* key, const uint8_t* d, int derive);
// X||Y := d x G, the key unchanged. d is range-checked as above.
ResultCode EcKeyPublicFromPrivate(EcKey* key, const uint8_t* d, uint8_t* xy);

// The key-bytes digest that a signature covers. SM2 keys with HASH_SM3:
// SM3(Z || data) (zFlag set, the default user id) or SM3(data), Z from the
// given X||Y or, when xy is null, the key's own point (none:
// RESULT_INVALID_ARGUMENT). Any other key or hash: the hash of the data cut
// to the order's bit length and left-padded to key bytes. data must be
// non-empty. Digest errors pass through.
ResultCode EcKeyDigestForSign(EcKey* key, const uint8_t* xy, int zFlag, uint32_t hashId,
                              const void* data, uint32_t size, uint8_t* digest);
// r||s over a key-bytes digest with the key's private scalar. SM2 keys sign
// with SM2, every other with ECDSA. RESULT_INVALID_ARGUMENT (also for a key
// without a valid scalar), RESULT_BAD_DATA.
ResultCode EcKeySignDigest(EcKey* key, const uint8_t* digest, uint8_t* signature);
// As EcKeySignDigest with a temporary key of the cached curve given d.
ResultCode EcSignDigestWithScalar(uint32_t curveType, const uint8_t* d, const uint8_t* digest,
                                  uint8_t* signature);
// EcKeyDigestForSign (the key's own point, Z set) then EcKeySignDigest.
ResultCode EcKeySignData(EcKey* key, uint32_t hashId, const void* data, uint32_t size,
                         uint8_t* signature);
// Verifies r||s over a key-bytes digest with the key's own point, or with the
// point X||Y on the key's curve. 0 or RESULT_VERIFY_FAILED;
// RESULT_INVALID_ARGUMENT for a null argument or a point that is not on the
// curve.
ResultCode EcKeyVerifyDigest(EcKey* key, const uint8_t* digest, const uint8_t* signature);
ResultCode EcVerifyDigestWithPoint(EcKey* key, const uint8_t* xy, const uint8_t* digest,
                                   const uint8_t* signature);

// Copy n-byte halves; a null source half leaves zeros in its place.
void EcSplitXY(const uint8_t* xy, uint32_t n, uint8_t* x, uint8_t* y);
void EcJoinXY(const uint8_t* x, const uint8_t* y, uint32_t n, uint8_t* xy);

// ---------------------------------------------------------------------------
// The flat ECC API

// Frees a block that the crypto API handed out (MemFree) and clears *block;
// a null block or *block is ignored. Blocks that held secrets are wiped first.
ResultCode CryptoFree(void** block);

// Key bytes or bits of a cached curve; 0 for any other type.
uint32_t EccKeyBytes(uint32_t curveType);
uint32_t EccKeyBits(uint32_t curveType);
// EcKeyDigestForSign with X||Y joined from x and y (key bytes each, either
// may be null) and the Z flag set.
ResultCode EccDigestForSign(uint32_t curveType, uint32_t hashId, const uint8_t* x, const uint8_t* y,
                            const void* data, uint32_t size, uint8_t* digest);
// *key := a new key; RESULT_INVALID_ARGUMENT when none is made.
ResultCode EccKeyCreate(uint32_t curveType, EcKey** key);
// *key := a key on the explicit curve (typed as the cached curve it equals);
// RESULT_INVALID_ARGUMENT for a bad record or when none is made.
ResultCode EccKeyCreateExplicit(const EcCurveParams* params, EcKey** key);
// The key's curve type and its parameters; either output may be null.
ResultCode EccKeyExportExplicit(EcKey* key, uint32_t* curveType, EcCurveParams* params);
ResultCode EccKeyDestroy(EcKey** key);
// 0 when X||Y (length bytes) is a point of the curve of full order;
// RESULT_BAD_DATA otherwise.
ResultCode EccCheckPublicKey(EcKey* key, const uint8_t* xy, uint32_t length);
// X||Y := d x peer (the whole point; no cofactor). RESULT_BAD_DATA for an
// unreadable point or a result at infinity.
ResultCode EccEcdh(EcKey* key, const uint8_t* d, const uint8_t* peerXy, uint8_t* xy);
// X||Y := P1 + P2. RESULT_BAD_DATA as above.
ResultCode EccAddPoints(EcKey* key, const uint8_t* p1, const uint8_t* p2, uint8_t* xy);
ResultCode EccPublicFromPrivate(EcKey* key, const uint8_t* d, uint8_t* xy);
ResultCode EccGenerateKey(EcKey* key, uint8_t* d, uint8_t* xy);
// Set d on the key (kept afterwards), then sign.
ResultCode EccSignDigest(EcKey* key, const uint8_t* d, const uint8_t* digest, uint8_t* signature);
ResultCode EccSignData(EcKey* key, const uint8_t* d, uint32_t hashId, const void* data,
                       uint32_t size, uint8_t* signature);
ResultCode EccVerifyDigest(EcKey* key, const uint8_t* xy, const uint8_t* digest,
                           const uint8_t* signature);
ResultCode EccVerifyData(EcKey* key, const uint8_t* xy, uint32_t hashId, const void* data,
                         uint32_t size, const uint8_t* signature);

// Entries kept for the API's shape; each returns RESULT_UNSUPPORTED_ALGORITHM.
ResultCode EccReserved01();
ResultCode EccReserved02();
ResultCode EccReserved03(void*, void*);
ResultCode EccReserved04(void*, void*, void*, void*);
ResultCode EccReserved05(void*, void*);
ResultCode EccReserved06(void*, void*, void*, void*);
ResultCode EccReserved07(void*, void*, void*, void*, void*, void*);
ResultCode EccReserved08(void*, void*, void*, void*, void*, void*, void*);
ResultCode EccReserved09(void*, void*, void*, void*);
ResultCode EccReserved10(void*, void*, void*, void*, void*, void*);
ResultCode EccReserved11(void*, void*, void*, void*, void*, void*, void*, void*, void*, void*,
                         void*, void*);
ResultCode EccReserved12(void*, void*, void*, void*, void*, void*, void*, void*, void*, void*,
                         void*);
ResultCode EccReserved13(void*, void*, void*, void*, void*, void*);
ResultCode EccReserved14(void*, void*, void*, void*, void*);
ResultCode EccReserved15(void*, void*, void*, void*, void*);
ResultCode EccReserved16(void*, void*, void*, void*, void*, void*, void*, void*, void*, void*,
                         void*, void*, void*, void*);
ResultCode EccReserved17(void*, void*, void*, void*, void*, void*, void*, void*, void*, void*,
                         void*);
ResultCode EccReserved18(void*, void*, void*, void*, void*, void*, void*, void*);
