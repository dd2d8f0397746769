// The digest service: hash ids and their sizes, caller-owned digest contexts,
// one-shot digests, DigestInfo prefixes, export and import of a context's
// chaining state, and HMAC (RFC 2104).
//
// Flat functions over caller-owned records; nothing here keeps global state
// and only the creation of a context allocates. Contexts are wiped before
// they are freed. A context belongs to one thread at a time.
#pragma once

#include <cstdint>

#include "common/base/result.h"

// ---------------------------------------------------------------------------
// Hash ids (block / state / digest sizes in bytes; "block" is the HMAC block,
// the sponge rate for SHA-3 and Keccak)

#define HASH_MD5 0x80000001u        // 64 / 16 / 16
#define HASH_SHA1 0x80000002u       // 64 / 20 / 20
#define HASH_SHA256 0x80000003u     // 64 / 32 / 32
#define HASH_SHA384 0x80000004u     // 128 / 64 / 48
#define HASH_SHA512 0x80000005u     // 128 / 64 / 64
#define HASH_SM3 0x80000006u        // 64 / 32 / 32
#define HASH_MD5_SHA1 0x80000007u   // 64 / 36 / 36: sizes only (MD5 digest then SHA-1 digest)
#define HASH_RIPEMD160 0x80000008u  // 64 / 20 / 20
#define HASH_SHA3_224 0x80000009u   // 144 / 200 / 28
#define HASH_SHA3_256 0x8000000Au   // 136 / 200 / 32
#define HASH_SHA3_384 0x8000000Bu   // 104 / 200 / 48
#define HASH_SHA3_512 0x8000000Cu   // 72 / 200 / 64
#define HASH_KECCAK_224 0x8000000Du // Keccak padding (pad byte 0x01), sizes as SHA3-224
#define HASH_KECCAK_256 0x8000000Eu
#define HASH_KECCAK_384 0x8000000Fu
#define HASH_KECCAK_512 0x80000010u
#define HASH_RAW 0x800000FFu // pass-through holder: 64 / n / n for the n stored bytes

#define HASH_MAX_DIGEST_SIZE 64u
#define HASH_MAX_STATE_SIZE 200u
#define HASH_MAX_BLOCK_SIZE 144u
#define HASH_RAW_CAPACITY 508u
#define HASH_DIGEST_INFO_PREFIX_MAX 19u

// Opaque handles, owned by the caller: a DigestContext is released with
// HashFree, an HmacContext with HmacFree.
struct DigestContext;
struct HmacContext;

// ---------------------------------------------------------------------------
// Contexts. Which ids an operation takes: creation without a state and the
// size and algorithm queries take all seventeen; creation from a state all but
// HASH_MD5_SHA1 (for HASH_RAW the state is ignored); update, final, one-shot
// and HMAC all but HASH_MD5_SHA1 and HASH_RAW; export and import all but
// HASH_MD5_SHA1. Any other id, a null handle, a null data pointer or a null
// required output: RESULT_INVALID_ARGUMENT with nothing changed.

// *ctx := a new context for hashId. With a state (the id's state size of
// bytes, as HashExportState writes them) the context continues from that
// chaining value with a message length of 0, so its digest counts only the
// bytes fed afterwards (to continue a whole message, create without a state
// and use HashImportState with the byte count). Returns 0,
// RESULT_INVALID_ARGUMENT (*ctx unchanged) or RESULT_OUT_OF_MEMORY.
ResultCode HashCreate(DigestContext** ctx, const uint8_t* state, uint32_t hashId);
// Feeds size bytes. A null data pointer is refused even with size 0; size 0
// with a valid pointer returns 0 and changes nothing.
ResultCode HashUpdate(DigestContext* ctx, const void* data, uint32_t size);
// Writes the digest; digest must hold the id's digest size (no size
// argument). The context is spent afterwards: only query and free it.
ResultCode HashFinal(DigestContext* ctx, uint8_t* digest);
// Writes the chaining state (the id's state size of bytes) and, when count is
// not null, the bytes fed so far mod 2^32; hashing may go on afterwards, from
// the same context. Only possible at a block boundary: with input bytes
// pending it returns RESULT_INVALID_ARGUMENT and writes and changes nothing.
// For HASH_RAW count is required and carries the capacity of state in and the
// n stored bytes out; a capacity below n clears the state buffer and returns
// RESULT_BUFFER_TOO_SMALL with *count = n.
ResultCode HashExportState(DigestContext* ctx, uint8_t* state, uint32_t* count);
// Replaces the chaining value and the byte count (pending input is dropped).
// HASH_RAW stores count bytes of state: above 508 RESULT_BAD_LENGTH with the
// context unchanged.
ResultCode HashImportState(DigestContext* ctx, const uint8_t* state, uint32_t count);
// Wipes and frees the context. Null: RESULT_INVALID_ARGUMENT.
ResultCode HashFree(DigestContext* ctx);
// The id's block, state and digest sizes (HASH_RAW: 64, n, n); each output may
// be null.
ResultCode HashGetSizes(const DigestContext* ctx, uint32_t* block, uint32_t* state,
                        uint32_t* digest);
// *id := the context's hash id.
ResultCode HashGetAlgorithm(const DigestContext* ctx, uint32_t* id);

// ---------------------------------------------------------------------------
// Without a context

// One-shot digest into digest (the id's digest size). Returns the digest
// length, or 0 (nothing written) for null data, size 0, a null digest or an id
// it does not take: an empty message cannot be hashed this way (a context can).
// Allocates nothing.
uint8_t HashData(uint32_t hashId, const void* data, uint32_t size, uint8_t* digest);
// The sizes of an id (each output may be null); RESULT_INVALID_ARGUMENT for an
// unknown id.
ResultCode HashSizesById(uint32_t hashId, uint32_t* block, uint32_t* state, uint32_t* digest);
// Digest of first followed by second; the first failing step's code.
ResultCode HashTwoBuffers(uint32_t hashId, const void* first, uint32_t firstSize,
                          const void* second, uint32_t secondSize, uint8_t* digest);
// The DER DigestInfo prefix of an id (SEQUENCE { AlgorithmIdentifier { OID,
// NULL }, OCTET STRING } up to the OCTET STRING's header), copied into dst
// (which must hold 19 bytes) when dst is not null. Returns its length; 0 with
// nothing written for ids without one (only HASH_MD5 to HASH_SM3 and
// HASH_SHA3_224 to HASH_SHA3_512 have one).
uint8_t HashDigestInfoPrefix(uint32_t hashId, uint8_t* dst);

// ---------------------------------------------------------------------------
// HMAC. A null key, or keySize 0, is the empty key. Keys longer than the
// block are hashed first. Key copies and pad blocks are wiped before return.

// One-shot HMAC. Null data, dataSize 0 or a null macSize: RESULT_INVALID_ARGUMENT.
// No mac: *macSize := digest size, 0. *macSize below the digest size:
// *macSize := digest size and RESULT_INVALID_ARGUMENT (not
// RESULT_BUFFER_TOO_SMALL). Otherwise the mac is written, *macSize := digest
// size, 0.
ResultCode HmacData(uint32_t hashId, const void* key, uint32_t keySize, const void* data,
                    uint32_t dataSize, uint8_t* mac, uint32_t* macSize);
// *hmac := a new keyed context. A given state is the starting point of both
// the inner and the outer digest (as HashCreate with a state). On failure
// nothing stays allocated and *hmac is unchanged. Returns 0,
// RESULT_INVALID_ARGUMENT, RESULT_OUT_OF_MEMORY or a failing step's code.
ResultCode HmacCreate(uint32_t hashId, const uint8_t* state, const void* key, uint32_t keySize,
                      HmacContext** hmac);
ResultCode HmacUpdate(HmacContext* hmac, const void* data, uint32_t size);
// Size-query rule: null macSize RESULT_INVALID_ARGUMENT; no mac: *macSize :=
// digest size, 0; *macSize too small: *macSize := digest size,
// RESULT_BUFFER_TOO_SMALL; otherwise the mac, 0. Finalises the context only
// when the mac is written; a failure leaves the context to the caller to free.
ResultCode HmacFinal(HmacContext* hmac, uint8_t* mac, uint32_t* macSize);
// With a mac: HmacUpdate (data, size) and, when that worked, HmacFinal. With no
// mac only the size query runs and the data is not fed.
ResultCode HmacFinish(HmacContext* hmac, const void* data, uint32_t size, uint8_t* mac,
                      uint32_t* macSize);
// Wipes and frees both digests and the record; null is accepted. Returns 0.
ResultCode HmacFree(HmacContext* hmac);
// The HMAC key: empty for a null key or keySize 0 (*outSize := 0); a key longer
// than blockSize is replaced by its digest; then copied into out under the
// size-query rule. Null out or outSize: RESULT_INVALID_ARGUMENT.
ResultCode HmacPrepareKey(const void* key, uint32_t keySize, uint32_t hashId, uint32_t blockSize,
                          uint8_t* out, uint32_t* outSize);
// out[i] := key[i] ^ padByte below min(blockSize, keySize), padByte up to
// blockSize. Inner pad byte 0x36, outer 0x5C. A null out: nothing.
void HmacMakePad(const void* key, uint32_t keySize, uint32_t blockSize, uint8_t padByte,
                 uint8_t* out);
