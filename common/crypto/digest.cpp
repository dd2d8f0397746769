// The digest service: id table, contexts, one-shot digests, DigestInfo
// prefixes. MD5, SHA-1, SHA-2 and RIPEMD-160 run on OpenSSL's low-level
// digest functions (deprecated interfaces in OpenSSL 3.0, used here because
// the state export reads and writes their contexts); SM3, SHA-3 and Keccak
// are the library's own.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <atomic>
#include <cstring>

#include <openssl/crypto.h>

#include "common/base/core.h"
#include "common/crypto/digest_internal.h"

namespace {

struct HashInfo {
    uint32_t id;
    uint32_t block;
    uint32_t state;
    uint32_t digest;
    const uint8_t* prefix; // DER DigestInfo prefix, null when the id has none
    uint8_t prefixSize;
};

const uint8_t kPrefixMd5[] = {0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48,
                              0x86, 0xF7, 0x0D, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
const uint8_t kPrefixSha1[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                               0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
const uint8_t kPrefixSha256[] = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
const uint8_t kPrefixSha384[] = {0x30, 0x41, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                 0x65, 0x03, 0x04, 0x02, 0x02, 0x05, 0x00, 0x04, 0x30};
const uint8_t kPrefixSha512[] = {0x30, 0x51, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                 0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40};
const uint8_t kPrefixSm3[] = {0x30, 0x30, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x81, 0x1C,
                              0xCF, 0x55, 0x01, 0x83, 0x11, 0x05, 0x00, 0x04, 0x20};
const uint8_t kPrefixSha3_224[] = {0x30, 0x2D, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                   0x65, 0x03, 0x04, 0x02, 0x07, 0x05, 0x00, 0x04, 0x1C};
const uint8_t kPrefixSha3_256[] = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                   0x65, 0x03, 0x04, 0x02, 0x08, 0x05, 0x00, 0x04, 0x20};
const uint8_t kPrefixSha3_384[] = {0x30, 0x41, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                   0x65, 0x03, 0x04, 0x02, 0x09, 0x05, 0x00, 0x04, 0x30};
const uint8_t kPrefixSha3_512[] = {0x30, 0x51, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                   0x65, 0x03, 0x04, 0x02, 0x0A, 0x05, 0x00, 0x04, 0x40};

#define KT_PREFIX(a) a, uint8_t(sizeof(a))

const HashInfo kHashes[] = {
    {HASH_MD5, 64, 16, 16, KT_PREFIX(kPrefixMd5)},
    {HASH_SHA1, 64, 20, 20, KT_PREFIX(kPrefixSha1)},
    {HASH_SHA256, 64, 32, 32, KT_PREFIX(kPrefixSha256)},
    {HASH_SHA384, 128, 64, 48, KT_PREFIX(kPrefixSha384)},
    {HASH_SHA512, 128, 64, 64, KT_PREFIX(kPrefixSha512)},
    {HASH_SM3, 64, 32, 32, KT_PREFIX(kPrefixSm3)},
    {HASH_MD5_SHA1, 64, 36, 36, nullptr, 0},
    {HASH_RIPEMD160, 64, 20, 20, nullptr, 0},
    {HASH_SHA3_224, 144, 200, 28, KT_PREFIX(kPrefixSha3_224)},
    {HASH_SHA3_256, 136, 200, 32, KT_PREFIX(kPrefixSha3_256)},
    {HASH_SHA3_384, 104, 200, 48, KT_PREFIX(kPrefixSha3_384)},
    {HASH_SHA3_512, 72, 200, 64, KT_PREFIX(kPrefixSha3_512)},
    {HASH_KECCAK_224, 144, 200, 28, nullptr, 0},
    {HASH_KECCAK_256, 136, 200, 32, nullptr, 0},
    {HASH_KECCAK_384, 104, 200, 48, nullptr, 0},
    {HASH_KECCAK_512, 72, 200, 64, nullptr, 0},
    {HASH_RAW, 64, 0, 0, nullptr, 0},
};

#undef KT_PREFIX

const HashInfo* FindHash(uint32_t id) {
    for (const HashInfo& h : kHashes) {
        if (h.id == id) return &h;
    }
    return nullptr;
}

bool IsKeccak(uint32_t id) { return id >= HASH_KECCAK_224 && id <= HASH_KECCAK_512; }
// Ids that hash: everything but the two holders.
bool IsHashing(uint32_t id) { return id != HASH_MD5_SHA1 && id != HASH_RAW && FindHash(id); }

// Input bytes waiting in the algorithm's block buffer.
uint32_t PendingBytes(const DigestContext* ctx) {
    const DigestAlgorithmContext& a = ctx->alg;
    switch (ctx->hashId) {
    case HASH_MD5:
        return a.md5.num;
    case HASH_SHA1:
        return a.sha1.num;
    case HASH_SHA256:
        return a.sha256.num;
    case HASH_SHA384:
    case HASH_SHA512:
        return a.sha512.num;
    case HASH_RIPEMD160:
        return a.ripemd160.num;
    case HASH_SM3:
        return a.sm3.pending;
    default:
        return a.sha3.pending; // SHA-3 and Keccak
    }
}

// The algorithm's own export; 0 when input is pending.
int ExportAlgorithm(uint32_t id, DigestAlgorithmContext* a, uint8_t* out, uint32_t* count) {
    switch (id) {
    case HASH_MD5:
        return Md5ExportState(&a->md5, out, count);
    case HASH_SHA1:
        return Sha1ExportState(&a->sha1, out, count);
    case HASH_SHA256:
        return Sha256ExportState(&a->sha256, out, count);
    case HASH_SHA384:
        return Sha384ExportState(&a->sha512, out, count);
    case HASH_SHA512:
        return Sha512ExportState(&a->sha512, out, count);
    case HASH_RIPEMD160:
        return Ripemd160ExportState(&a->ripemd160, out, count);
    case HASH_SM3:
        return Sm3ExportState(&a->sm3, out, count);
    default:
        return Sha3ExportState(&a->sha3, out, count);
    }
}

void ImportAlgorithm(uint32_t id, DigestAlgorithmContext* a, const uint8_t* state, uint32_t count) {
    switch (id) {
    case HASH_MD5:
        Md5ImportState(&a->md5, state, count);
        break;
    case HASH_SHA1:
        Sha1ImportState(&a->sha1, state, count);
        break;
    case HASH_SHA256:
        Sha256ImportState(&a->sha256, state, count);
        break;
    case HASH_SHA384:
        Sha384ImportState(&a->sha512, state, count);
        break;
    case HASH_SHA512:
        Sha512ImportState(&a->sha512, state, count);
        break;
    case HASH_RIPEMD160:
        Ripemd160ImportState(&a->ripemd160, state, count);
        break;
    case HASH_SM3:
        Sm3ImportState(&a->sm3, state, count);
        break;
    default:
        Sha3ImportState(&a->sha3, state, count);
        break;
    }
}

std::atomic<DigestReleaseHook> g_releaseHook{nullptr};

} // namespace

void DigestSetReleaseHookForTest(DigestReleaseHook hook) { g_releaseHook.store(hook); }

void DigestNotifyRelease(const void* block, uint32_t size) {
    DigestReleaseHook hook = g_releaseHook.load();
    if (hook) hook(block, size);
}

// ---------------------------------------------------------------------------
// Engine

ResultCode DigestInitContext(DigestContext* ctx, uint32_t hashId) {
    const HashInfo* info = FindHash(hashId);
    if (!ctx || !info) return RESULT_INVALID_ARGUMENT;
    std::memset(ctx, 0, sizeof(*ctx));
    ctx->hashId = hashId;
    DigestAlgorithmContext& a = ctx->alg;
    switch (hashId) {
    case HASH_MD5:
        MD5_Init(&a.md5);
        break;
    case HASH_SHA1:
        SHA1_Init(&a.sha1);
        break;
    case HASH_SHA256:
        SHA256_Init(&a.sha256);
        break;
    case HASH_SHA384:
        SHA384_Init(&a.sha512);
        break;
    case HASH_SHA512:
        SHA512_Init(&a.sha512);
        break;
    case HASH_RIPEMD160:
        RIPEMD160_Init(&a.ripemd160);
        break;
    case HASH_SM3:
        Sm3Init(&a.sm3);
        break;
    case HASH_MD5_SHA1:
    case HASH_RAW:
        break; // nothing to set up (n = 0)
    default:
        Sha3Init(&a.sha3, info->digest, IsKeccak(hashId) ? SHA3_PAD_KECCAK : SHA3_PAD_SHA3);
        break;
    }
    return RESULT_OK;
}

void DigestWipe(DigestContext* ctx) {
    if (ctx) OPENSSL_cleanse(ctx, sizeof(*ctx));
}

ResultCode DigestCreate(DigestContext** ctx, const uint8_t* state, uint32_t hashId) {
    if (!ctx || !FindHash(hashId)) return RESULT_INVALID_ARGUMENT;
    if (state && hashId == HASH_MD5_SHA1) return RESULT_INVALID_ARGUMENT;
    void* block = nullptr;
    ResultCode rc = MemAlloc(&block, nullptr, sizeof(DigestContext));
    if (rc != RESULT_OK) return RESULT_OUT_OF_MEMORY;
    DigestContext* fresh = static_cast<DigestContext*>(block);
    DigestInitContext(fresh, hashId);
    // A state is a chaining value to start from, with a message length of 0;
    // HASH_RAW ignores it.
    if (state && hashId != HASH_RAW) ImportAlgorithm(hashId, &fresh->alg, state, 0);
    *ctx = fresh;
    return RESULT_OK;
}

ResultCode DigestUpdate(DigestContext* ctx, const void* data, uint32_t size) {
    if (!ctx || !data || !IsHashing(ctx->hashId)) return RESULT_INVALID_ARGUMENT;
    if (size == 0) return RESULT_OK;
    DigestAlgorithmContext& a = ctx->alg;
    switch (ctx->hashId) {
    case HASH_MD5:
        MD5_Update(&a.md5, data, size);
        break;
    case HASH_SHA1:
        SHA1_Update(&a.sha1, data, size);
        break;
    case HASH_SHA256:
        SHA256_Update(&a.sha256, data, size);
        break;
    case HASH_SHA384:
        SHA384_Update(&a.sha512, data, size);
        break;
    case HASH_SHA512:
        SHA512_Update(&a.sha512, data, size);
        break;
    case HASH_RIPEMD160:
        RIPEMD160_Update(&a.ripemd160, data, size);
        break;
    case HASH_SM3:
        Sm3Update(&a.sm3, data, size);
        break;
    default:
        Sha3Update(&a.sha3, data, size);
        break;
    }
    return RESULT_OK;
}

ResultCode DigestFinal(DigestContext* ctx, uint8_t* digest) {
    if (!ctx || !digest || !IsHashing(ctx->hashId)) return RESULT_INVALID_ARGUMENT;
    DigestAlgorithmContext& a = ctx->alg;
    switch (ctx->hashId) {
    case HASH_MD5:
        MD5_Final(digest, &a.md5);
        break;
    case HASH_SHA1:
        SHA1_Final(digest, &a.sha1);
        break;
    case HASH_SHA256:
        SHA256_Final(digest, &a.sha256);
        break;
    case HASH_SHA384:
        SHA384_Final(digest, &a.sha512);
        break;
    case HASH_SHA512:
        SHA512_Final(digest, &a.sha512);
        break;
    case HASH_RIPEMD160:
        RIPEMD160_Final(digest, &a.ripemd160);
        break;
    case HASH_SM3:
        Sm3Final(&a.sm3, digest);
        break;
    default:
        Sha3Final(&a.sha3, digest);
        break;
    }
    return RESULT_OK;
}

ResultCode DigestExportState(DigestContext* ctx, uint8_t* state, uint32_t* count) {
    if (!ctx || !state || ctx->hashId == HASH_MD5_SHA1) return RESULT_INVALID_ARGUMENT;
    if (ctx->hashId == HASH_RAW) {
        if (!count) return RESULT_INVALID_ARGUMENT;
        const uint32_t n = ctx->alg.raw.n;
        const int copied = MemCopyOrClear(state, *count, ctx->alg.raw.bytes, n);
        *count = n;
        return copied ? RESULT_OK : RESULT_BUFFER_TOO_SMALL;
    }
    // The exported state has no room for pending input: refuse rather than
    // lose it.
    if (PendingBytes(ctx) != 0) return RESULT_INVALID_ARGUMENT;
    // Exporting re-initialises an algorithm context, so export from a copy:
    // the context stays exactly as it was (also past 4 GiB, where the 32-bit
    // count of the format could not restore it).
    DigestAlgorithmContext copy;
    std::memcpy(&copy, &ctx->alg, sizeof(copy));
    uint32_t fed = 0;
    ExportAlgorithm(ctx->hashId, &copy, state, &fed);
    OPENSSL_cleanse(&copy, sizeof(copy));
    if (count) *count = fed;
    return RESULT_OK;
}

ResultCode DigestImportState(DigestContext* ctx, const uint8_t* state, uint32_t count) {
    if (!ctx || !state || ctx->hashId == HASH_MD5_SHA1) return RESULT_INVALID_ARGUMENT;
    if (ctx->hashId == HASH_RAW) {
        if (count > HASH_RAW_CAPACITY) return RESULT_BAD_LENGTH;
        std::memmove(ctx->alg.raw.bytes, state, count);
        ctx->alg.raw.n = count;
        return RESULT_OK;
    }
    ImportAlgorithm(ctx->hashId, &ctx->alg, state, count);
    return RESULT_OK;
}

ResultCode DigestFree(DigestContext* ctx) {
    if (!ctx) return RESULT_INVALID_ARGUMENT;
    // The context holds chaining values of secret input (HMAC keys among
    // them): wipe it before the memory goes back to the heap.
    DigestWipe(ctx);
    DigestNotifyRelease(ctx, sizeof(*ctx));
    MemFree(&ctx);
    return RESULT_OK;
}

ResultCode DigestGetSizes(const DigestContext* ctx, uint32_t* block, uint32_t* state,
                          uint32_t* digest) {
    if (!ctx) return RESULT_INVALID_ARGUMENT;
    const HashInfo* info = FindHash(ctx->hashId);
    if (!info) return RESULT_INVALID_ARGUMENT;
    const bool raw = ctx->hashId == HASH_RAW;
    if (block) *block = info->block;
    if (state) *state = raw ? ctx->alg.raw.n : info->state;
    if (digest) *digest = raw ? ctx->alg.raw.n : info->digest;
    return RESULT_OK;
}

ResultCode DigestGetAlgorithm(const DigestContext* ctx, uint32_t* id) {
    if (!ctx || !id) return RESULT_INVALID_ARGUMENT;
    *id = ctx->hashId;
    return RESULT_OK;
}

uint8_t DigestOneShot(uint32_t hashId, const void* data, uint32_t size, uint8_t* digest) {
    if (!data || size == 0 || !digest || !IsHashing(hashId)) return 0;
    DigestContext ctx;
    DigestInitContext(&ctx, hashId);
    DigestUpdate(&ctx, data, size);
    DigestFinal(&ctx, digest);
    DigestWipe(&ctx);
    return uint8_t(FindHash(hashId)->digest);
}

// ---------------------------------------------------------------------------
// Public layer

ResultCode HashCreate(DigestContext** ctx, const uint8_t* state, uint32_t hashId) {
    return DigestCreate(ctx, state, hashId);
}
ResultCode HashUpdate(DigestContext* ctx, const void* data, uint32_t size) {
    return DigestUpdate(ctx, data, size);
}
ResultCode HashFinal(DigestContext* ctx, uint8_t* digest) { return DigestFinal(ctx, digest); }
ResultCode HashExportState(DigestContext* ctx, uint8_t* state, uint32_t* count) {
    return DigestExportState(ctx, state, count);
}
ResultCode HashImportState(DigestContext* ctx, const uint8_t* state, uint32_t count) {
    return DigestImportState(ctx, state, count);
}
ResultCode HashFree(DigestContext* ctx) { return DigestFree(ctx); }
ResultCode HashGetSizes(const DigestContext* ctx, uint32_t* block, uint32_t* state,
                        uint32_t* digest) {
    return DigestGetSizes(ctx, block, state, digest);
}
ResultCode HashGetAlgorithm(const DigestContext* ctx, uint32_t* id) {
    return DigestGetAlgorithm(ctx, id);
}
uint8_t HashData(uint32_t hashId, const void* data, uint32_t size, uint8_t* digest) {
    return DigestOneShot(hashId, data, size, digest);
}

ResultCode HashSizesById(uint32_t hashId, uint32_t* block, uint32_t* state, uint32_t* digest) {
    // The sizes of a fresh context, answered from the table without making one.
    const HashInfo* info = FindHash(hashId);
    if (!info) return RESULT_INVALID_ARGUMENT;
    if (block) *block = info->block;
    if (state) *state = info->state;
    if (digest) *digest = info->digest;
    return RESULT_OK;
}

ResultCode HashTwoBuffers(uint32_t hashId, const void* first, uint32_t firstSize,
                          const void* second, uint32_t secondSize, uint8_t* digest) {
    DigestContext ctx;
    ResultCode rc = DigestInitContext(&ctx, hashId);
    if (rc == RESULT_OK) rc = DigestUpdate(&ctx, first, firstSize);
    if (rc == RESULT_OK) rc = DigestUpdate(&ctx, second, secondSize);
    if (rc == RESULT_OK) rc = DigestFinal(&ctx, digest);
    DigestWipe(&ctx);
    return rc;
}

uint8_t HashDigestInfoPrefix(uint32_t hashId, uint8_t* dst) {
    const HashInfo* info = FindHash(hashId);
    if (!info || !info->prefix) return 0;
    if (dst) std::memcpy(dst, info->prefix, info->prefixSize);
    return info->prefixSize;
}
