// Private to the crypto module: the layout of a digest context, the engine
// functions behind the Hash* layer, and the state export and import of the
// algorithms that run on OpenSSL's digest contexts.
#pragma once

#include <cstdint>

#include <openssl/md5.h>
#include <openssl/ripemd.h>
#include <openssl/sha.h>

#include "common/base/result.h"
#include "common/crypto/digest.h"
#include "common/crypto/sha3.h"
#include "common/crypto/sm3.h"

struct DigestRawArea {
    uint32_t n;                       // stored bytes
    uint8_t bytes[HASH_RAW_CAPACITY]; // the stored bytes
};

union DigestAlgorithmContext {
    MD5_CTX md5;
    SHA_CTX sha1;
    SHA256_CTX sha256;
    SHA512_CTX sha512; // SHA-384 and SHA-512
    RIPEMD160_CTX ripemd160;
    Sm3Context sm3;
    Sha3Context sha3; // SHA-3 and Keccak
    DigestRawArea raw;
};

struct DigestContext {
    uint32_t hashId; // never changes after creation
    DigestAlgorithmContext alg;
};

struct HmacContext {
    DigestContext* inner;
    DigestContext* outer;
};

// ---------------------------------------------------------------------------
// Engine functions: the Hash* functions forward to these unchanged.

ResultCode DigestCreate(DigestContext** ctx, const uint8_t* state, uint32_t hashId);
ResultCode DigestUpdate(DigestContext* ctx, const void* data, uint32_t size);
ResultCode DigestFinal(DigestContext* ctx, uint8_t* digest);
ResultCode DigestExportState(DigestContext* ctx, uint8_t* state, uint32_t* count);
ResultCode DigestImportState(DigestContext* ctx, const uint8_t* state, uint32_t count);
ResultCode DigestFree(DigestContext* ctx);
ResultCode DigestGetSizes(const DigestContext* ctx, uint32_t* block, uint32_t* state,
                          uint32_t* digest);
ResultCode DigestGetAlgorithm(const DigestContext* ctx, uint32_t* id);
uint8_t DigestOneShot(uint32_t hashId, const void* data, uint32_t size, uint8_t* digest);

// Initialises a caller-provided (for instance stack) context for hashId, as a
// creation without a state does. RESULT_INVALID_ARGUMENT for an unknown id.
// The caller wipes it with DigestWipe when done.
ResultCode DigestInitContext(DigestContext* ctx, uint32_t hashId);
// Wipes the context's memory.
void DigestWipe(DigestContext* ctx);

// Test hook: called with each digest context and HMAC record after it has
// been wiped and just before it is freed (null: none).
typedef void (*DigestReleaseHook)(const void* block, uint32_t size);
void DigestSetReleaseHookForTest(DigestReleaseHook hook);
// Calls the hook, if any; the release paths use it.
void DigestNotifyRelease(const void* block, uint32_t size);

// ---------------------------------------------------------------------------
// State export and import over OpenSSL's contexts, in the service's byte
// formats (MD5 and RIPEMD-160 words little-endian, SHA words big-endian;
// SHA-384 exports all eight 64-bit words). Each export writes the state and
// the byte count mod 2^32 (count may be null) and re-initialises the
// context; it returns 1, or 0 with nothing written or changed when input is
// pending. Each import sets the chaining value and the length counter from
// count, clears the block buffer and the pending count, and keeps md_len.
// None checks its arguments.

int Md5ExportState(MD5_CTX* ctx, uint8_t* out, uint32_t* count);
void Md5ImportState(MD5_CTX* ctx, const uint8_t* state, uint32_t count);
int Sha1ExportState(SHA_CTX* ctx, uint8_t* out, uint32_t* count);
void Sha1ImportState(SHA_CTX* ctx, const uint8_t* state, uint32_t count);
int Sha256ExportState(SHA256_CTX* ctx, uint8_t* out, uint32_t* count);
void Sha256ImportState(SHA256_CTX* ctx, const uint8_t* state, uint32_t count);
int Sha384ExportState(SHA512_CTX* ctx, uint8_t* out, uint32_t* count);
void Sha384ImportState(SHA512_CTX* ctx, const uint8_t* state, uint32_t count);
int Sha512ExportState(SHA512_CTX* ctx, uint8_t* out, uint32_t* count);
void Sha512ImportState(SHA512_CTX* ctx, const uint8_t* state, uint32_t count);
// h0..h7 from words big-endian 64-bit words (8 here), Nl := 8 x count, Nh := 0.
void Sha512LoadState(SHA512_CTX* ctx, const uint8_t* state, uint32_t words, uint32_t count);
int Ripemd160ExportState(RIPEMD160_CTX* ctx, uint8_t* out, uint32_t* count);
void Ripemd160ImportState(RIPEMD160_CTX* ctx, const uint8_t* state, uint32_t count);
