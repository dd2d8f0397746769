// RSA keys and a thin layer of big-number functions.
//
// RSA keys travel as raw big-endian numbers of fixed width, either as
// separate buffers or in one RsaPrivateRecord. The modulus length ("size")
// is 128, 256 or 512 bytes (1024, 2048 or 4096 bits); every function that
// takes a size refuses other values with RESULT_INVALID_ARGUMENT. n and d
// are size bytes wide, p, q, dp, dq and qinv size / 2 bytes, all left-padded
// with zeros. A public exponent is read with BytesToUint32 and must not be 0.
//
// Every operation builds an OpenSSL key from the numbers for the length of
// one call and frees it again (wiped); nothing persists between calls, and
// any thread may call any function. OpenSSL's failures are moved into the
// library's error sink and its error queue is cleared.
//
// Library keys (RSA*) handed out by the RsaNew* functions and RsaRecordImport
// belong to the caller, who frees them with RSA_free. Outputs are unreliable
// after a failure unless a comment says otherwise.
#pragma once

#include <cstdint>

#include <openssl/types.h>

#include "common/base/result.h"

#define RSA_MAX_MODULUS_BYTES 512u
#define RSA_MAX_HALF_BYTES 256u
#define RSA_DEFAULT_EXPONENT 65537u

// The private key record. The size is not in it: it travels beside the
// record (a KeyBlob's size). Each number sits at the start of its field; a
// public key leaves d and the CRT values zero.
struct RsaPrivateRecord {
    uint32_t exponentLength;          // 1..4 (4 in every record this module writes)
    uint8_t e[RSA_MAX_MODULUS_BYTES]; // the exponent in its first exponentLength bytes
    uint8_t n[RSA_MAX_MODULUS_BYTES]; // size bytes
    uint8_t d[RSA_MAX_MODULUS_BYTES]; // size bytes
    uint8_t p[RSA_MAX_HALF_BYTES];    // size / 2 bytes each from here on
    uint8_t q[RSA_MAX_HALF_BYTES];
    uint8_t dp[RSA_MAX_HALF_BYTES];
    uint8_t dq[RSA_MAX_HALF_BYTES];
    uint8_t qinv[RSA_MAX_HALF_BYTES]; // q^-1 mod p
};
static_assert(sizeof(RsaPrivateRecord) == 2820, "RsaPrivateRecord: a u32 and 3 x 512 + 5 x 256");

struct KeyBlob;

// 1 for a modulus length of 128, 256 or 512 bytes, else 0.
int RsaIsSupportedSize(uint32_t size);
// The big-endian bytes as an unsigned 32-bit value: leading zero bytes are
// allowed; a value that does not fit in 32 bits, null bytes or length 0
// read as 0 (which every caller refuses as an exponent).
uint32_t BytesToUint32(const uint8_t* bytes, uint32_t length);

// ---------------------------------------------------------------------------
// Key generation and records

// A new key of bits (1024, 2048 or 4096) with e = 65537; n and d receive
// bits / 8 bytes, e its 4 bytes (00 01 00 01), p, q, dp, dq and qinv
// bits / 16 bytes each. RESULT_INVALID_ARGUMENT for other bits or a missing
// output, RESULT_FAILED when no key is made (also for a failed random draw),
// RESULT_OUT_OF_MEMORY, RESULT_BAD_DATA.
ResultCode RsaGenerateKeyParts(uint32_t bits, uint8_t* n, uint8_t* e, uint8_t* d, uint8_t* p,
                               uint8_t* q, uint8_t* dp, uint8_t* dq, uint8_t* qinv);
// *record := a new key of size bytes with exponent e, written at exponent
// length 4. RESULT_INVALID_ARGUMENT (size, e even or below 3, null record),
// RESULT_OUT_OF_MEMORY, RESULT_FAILED (no key), RESULT_BAD_DATA (the record
// cannot be written). The record is wiped on failure.
ResultCode RsaRecordGenerate(uint32_t size, uint32_t e, RsaPrivateRecord* record);
// A new library key of bits with exponent e from OpenSSL's key generation,
// whose random primes come from the library's random pool; null on failure.
RSA* RsaNewGenerated(uint32_t bits, uint32_t e);
// Writes n, e, d, p, q, dp, dq and qinv of the key into *record (zeroed
// first): n and d at n's byte length, the CRT values at (n's bits + 7) / 16
// bytes, e at the wanted exponent length raised to e's own byte length when
// that is larger (255: e's own length). 1, or 0 (record zeroed) when a value
// is missing, n is longer than 512 bytes or a value does not fit its field.
int RsaRecordExport(const RSA* key, uint32_t exponentLength, RsaPrivateRecord* record);
// A library key with every value of the record (n and d at size bytes, the
// CRT values at size / 2), or null: an unsupported size, an exponent length
// of 0 or above 4, e = 0, n = 0, d outside [1, n - 1] or a zero CRT value (a
// record of a public key never makes a private key).
RSA* RsaRecordImport(uint32_t size, const RsaPrivateRecord* record);
// n = p x q, d = e^-1 mod (p - 1)(q - 1) in constant time, dp, dq and qinv
// from p, q and e; null unless p and q are prime, e is odd and not 1, and
// bits is twice the bit length of p and twice that of q.
RSA* RsaNewFromPrimes(const BIGNUM* p, const BIGNUM* q, const BIGNUM* e, uint32_t bits);
// *record := the key of the primes p and q (size / 2 bytes each) and e, at
// exponent length 4. RESULT_INVALID_ARGUMENT (size, null argument),
// RESULT_OUT_OF_MEMORY, RESULT_BAD_DATA (not a key, or not writable).
ResultCode RsaRecordFromPrimes(uint32_t size, const uint8_t* p, const uint8_t* q, uint32_t e,
                               RsaPrivateRecord* record);
// Zeroes the whole blob and fills it with the key of the primes: key type
// KEY_RSA and the size on success. Results as RsaRecordFromPrimes.
ResultCode RsaKeyBlobFromPrimes(uint32_t e, const uint8_t* p, const uint8_t* q, uint32_t size,
                                KeyBlob* blob);

// ---------------------------------------------------------------------------
// Library keys from raw numbers (null on failure; freed with RSA_free)

RSA* RsaNewFromNe(uint32_t size, const uint8_t* n, uint32_t e);
// Note the order: d before n.
RSA* RsaNewFromNed(uint32_t size, const uint8_t* d, const uint8_t* n, uint32_t e);
// n = p x q, e = 65537, d = e^-1 mod (p - 1)(q - 1), and the given CRT
// values. Only for keys whose exponent is 65537: the API carries no e.
RSA* RsaNewFromCrt(uint32_t size, const uint8_t* p, const uint8_t* q, const uint8_t* dp,
                   const uint8_t* dq, const uint8_t* qinv);

// ---------------------------------------------------------------------------
// Raw operations: no padding, size bytes in and exactly size bytes out (in
// and out may be the same buffer). The private ones compute c^d mod n with
// blinding, by CRT whenever the key has the values. RESULT_INVALID_ARGUMENT
// for a null buffer, an unsupported size, a zero exponent or a key that
// cannot be built; RESULT_BAD_DATA for an input at or above n or any other
// outcome than size output bytes.

// e is exponentLength bytes, read with BytesToUint32.
ResultCode RsaPublicRaw(uint32_t size, const uint8_t* n, const uint8_t* e, uint32_t exponentLength,
                        const uint8_t* in, uint8_t* out);
ResultCode RsaPublicRawAlt(uint32_t size, const uint8_t* n, const uint8_t* e,
                           uint32_t exponentLength, const uint8_t* in, uint8_t* out);
ResultCode RsaPublicEncryptNe(uint32_t size, const uint8_t* n, uint32_t e, const uint8_t* in,
                              uint8_t* out);
ResultCode RsaPublicDecryptNe(uint32_t size, const uint8_t* n, uint32_t e, const uint8_t* in,
                              uint8_t* out);
ResultCode RsaPrivateEncryptNed(uint32_t size, const uint8_t* d, const uint8_t* n, uint32_t e,
                                const uint8_t* in, uint8_t* out);
ResultCode RsaPrivateEncryptCrt(uint32_t size, const uint8_t* p, const uint8_t* q,
                                const uint8_t* dp, const uint8_t* dq, const uint8_t* qinv,
                                const uint8_t* in, uint8_t* out);
ResultCode RsaPrivateEncryptRecord(uint32_t size, const RsaPrivateRecord* record, const uint8_t* in,
                                   uint8_t* out);
ResultCode RsaPrivateDecryptNed(uint32_t size, const uint8_t* d, const uint8_t* n, uint32_t e,
                                const uint8_t* in, uint8_t* out);
ResultCode RsaPrivateDecryptCrt(uint32_t size, const uint8_t* p, const uint8_t* q,
                                const uint8_t* dp, const uint8_t* dq, const uint8_t* qinv,
                                const uint8_t* in, uint8_t* out);
ResultCode RsaPrivateDecryptRecord(uint32_t size, const RsaPrivateRecord* record, const uint8_t* in,
                                   uint8_t* out);
// n and d with e = 65537.
ResultCode RsaPrivateRawNd(uint32_t size, const uint8_t* n, const uint8_t* d, const uint8_t* in,
                           uint8_t* out);
ResultCode RsaPrivateRawCrt(uint32_t size, const uint8_t* p, const uint8_t* q, const uint8_t* dp,
                            const uint8_t* dq, const uint8_t* qinv, const uint8_t* in,
                            uint8_t* out);

// ---------------------------------------------------------------------------
// PKCS#1 v1.5 and PSS (RFC 8017)

// block (size bytes) := 00 01 FF..FF 00 || DigestInfo prefix || digest of
// the data; digest (when not null, the hash's digest size) := a copy of the
// digest. RESULT_INVALID_ARGUMENT for null data or block, length 0, an
// unsupported size or a hash id without a DigestInfo prefix (HASH_MD5_SHA1,
// HASH_RIPEMD160, the Keccak ids, HASH_RAW); the padding's error otherwise.
ResultCode RsaPkcs1SignEncode(uint32_t size, uint32_t hashId, const void* data, uint32_t length,
                              uint8_t* block, uint8_t* digest);
// 0 when signature (size bytes) under n and e opens to a type-1 block whose
// content is exactly the expected bytes (a DigestInfo and its digest);
// RESULT_VERIFY_FAILED when the content differs in any byte or length.
// RESULT_INVALID_ARGUMENT for a null argument, a signature length other than
// size, an expected length of 0 or above size, an unsupported size or a zero
// exponent; the raw operation's and the unpadding's errors otherwise.
ResultCode RsaVerifyPkcs1Block(uint32_t size, const uint8_t* n, const uint8_t* e,
                               uint32_t exponentLength, const uint8_t* expected,
                               uint32_t expectedLength, const uint8_t* signature,
                               uint32_t signatureLength);
// block (size bytes) := EMSA-PSS encoding of the message for the modulus n
// (size bytes), MGF1 over the same hash (mask selector 1, the only one).
// Salt length -1 is the digest length, -2 the largest that fits. Returns
// RESULT_INVALID_ARGUMENT (arguments, a salt that does not fit),
// RESULT_RANDOM_FAILED when the salt cannot be drawn, the digest service's
// errors. The block is zeroed on failure.
ResultCode RsaPssEncode(const uint8_t* n, uint32_t size, uint32_t hashId, uint32_t maskSelector,
                        int32_t saltLength, const void* message, uint32_t length, uint8_t* block);
// 0 when block (size bytes, already through the public operation) is a PSS
// encoding of the message with the salt length; RESULT_VERIFY_FAILED when it
// is not; RESULT_INVALID_ARGUMENT as for encoding.
ResultCode RsaPssVerify(const uint8_t* n, uint32_t size, uint32_t hashId, uint32_t maskSelector,
                        int32_t saltLength, const void* message, uint32_t length,
                        const uint8_t* block);
// mask := MGF1 of the seed: T(0) || T(1) || ... cut to maskLength bytes,
// T(i) the digest of the seed and i as a 32-bit big-endian counter.
// RESULT_INVALID_ARGUMENT for null pointers, a zero length or a mask that
// would need more than 2^32 digests; the digest service's errors otherwise.
ResultCode HashMgf1(uint32_t hashId, const uint8_t* seed, uint32_t seedLength, uint8_t* mask,
                    uint32_t maskLength);

// ---------------------------------------------------------------------------
// Big numbers, owned by the caller (OpenSSL's BIGNUM). A function given no
// result number makes a new one, and frees it again when it fails. Null or 0
// on failure unless a ResultCode is named.

BIGNUM* BnNew();
void BnFree(BIGNUM* a); // null is ignored; the digits are wiped
// The big-endian bytes as a number (into r when given); null for null bytes
// or length 0.
BIGNUM* BnFromBytes(const uint8_t* bytes, uint32_t length, BIGNUM* r);
// Zero-fills output (width bytes) and writes the number left-padded. A
// number longer than width gives its low-order width bytes: arithmetic mod
// 2^(8 x width), never a range check. RESULT_INVALID_ARGUMENT for null
// arguments or width 0, RESULT_OUT_OF_MEMORY, RESULT_BAD_DATA.
ResultCode BnToBytesFixed(const BIGNUM* a, uint8_t* output, uint32_t width);
uint32_t BnBitCount(const BIGNUM* a);  // 0 for null
uint32_t BnByteCount(const BIGNUM* a); // (bits + 7) / 8
// BN_cmp when both exist; 1 when only a; -1 when only b; 0 when neither.
int BnCompare(const BIGNUM* a, const BIGNUM* b);
// a after adding w; null on failure.
BIGNUM* BnAddWord(BIGNUM* a, uint32_t w);
BIGNUM* BnAdd(const BIGNUM* a, const BIGNUM* b, BIGNUM* r); // r = a + b
BIGNUM* BnMul(const BIGNUM* a, const BIGNUM* b, BIGNUM* r); // r = a x b
// quotient and remainder of a / d. RESULT_INVALID_ARGUMENT (a null argument
// or d = 0), RESULT_OUT_OF_MEMORY, RESULT_BAD_DATA.
ResultCode BnDivMod(BIGNUM* quotient, BIGNUM* remainder, const BIGNUM* a, const BIGNUM* d);
// Remainder of a / m with the sign of a.
BIGNUM* BnMod(const BIGNUM* a, const BIGNUM* m, BIGNUM* r);
BIGNUM* BnModAdd(const BIGNUM* a, const BIGNUM* b, const BIGNUM* m, BIGNUM* r);
BIGNUM* BnModMul(const BIGNUM* a, const BIGNUM* b, const BIGNUM* m, BIGNUM* r);
BIGNUM* BnModExp(const BIGNUM* a, const BIGNUM* e, const BIGNUM* m, BIGNUM* r);
BIGNUM* BnModInverse(const BIGNUM* a, const BIGNUM* m, BIGNUM* r);
// a - b on w bytes, w the largest of the two widths and the byte lengths of
// a and b: when a < b the result is a + 2^(8w) - b and *borrow := 1, else
// a - b and *borrow := 0. a, b and borrow are required.
BIGNUM* BnSubFixed(const BIGNUM* a, uint32_t widthA, const BIGNUM* b, uint32_t widthB, BIGNUM* r,
                   uint8_t* borrow);
// BnSubFixed of a and b, then its remainder by m.
BIGNUM* BnModSub(const BIGNUM* a, uint32_t widthA, const BIGNUM* b, uint32_t widthB,
                 const BIGNUM* m, BIGNUM* r);
int BnIsZero(const BIGNUM* a); // 1 for zero, 0 otherwise (and for null)
// g = gcd(a, b) and s, t (both required) with a x s + b x t = g:
// s = (a/g)^-1 mod (b/g), t = (1 - (a/g) x s) / (b/g). Returns g (a new
// number when g is null), or null when any step fails.
BIGNUM* BnExtendedGcd(const BIGNUM* a, const BIGNUM* b, BIGNUM* g, BIGNUM* s, BIGNUM* t);
