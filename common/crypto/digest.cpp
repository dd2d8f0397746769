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

struct HashInfo;
using AlgContext = DigestAlgorithmContext;

// What one algorithm does on its part of the context. Every id that hashes
// has one; the two holders (HASH_MD5_SHA1, HASH_RAW) have none.
struct DigestOps {
    void (*init)(AlgContext* a, const HashInfo& info);
    void (*update)(AlgContext* a, const void* data, uint32_t size);
    void (*final)(AlgContext* a, uint8_t* digest);
    // The algorithm's own export; 0 when input is pending.
    int (*exportState)(AlgContext* a, uint8_t* out, uint32_t* count);
    void (*importState)(AlgContext* a, const uint8_t* state, uint32_t count);
    // Input bytes waiting in the algorithm's block buffer.
    uint32_t (*pending)(const AlgContext* a);
};

// One row per hash id: its sizes, its DigestInfo prefix and its operations.
struct HashInfo {
    uint32_t id;
    uint32_t block;
    uint32_t state;
    uint32_t digest;
    const uint8_t* prefix; // DER DigestInfo prefix, null when the id has none
    uint8_t prefixSize;
    const DigestOps* ops; // null for the two holders
    int sha3Pad;          // the SHA-3 family's padding (SHA3_PAD_*); 0 for the others
};

// OpenSSL's low-level digests share one shape: Init, Update and Final on their
// context, the byte count pending in num, and our export and import beside.
// clang-format off
#define KT_OPENSSL_DIGEST_OPS(field, Init, Update, Final, Export, Import)                  \
    {                                                                                      \
        [](AlgContext* a, const HashInfo&) { Init(&a->field); },                           \
        [](AlgContext* a, const void* data, uint32_t size) { Update(&a->field, data, size); }, \
        [](AlgContext* a, uint8_t* digest) { Final(digest, &a->field); },                  \
        [](AlgContext* a, uint8_t* out, uint32_t* count) { return Export(&a->field, out, count); }, \
        [](AlgContext* a, const uint8_t* state, uint32_t count) { Import(&a->field, state, count); }, \
        [](const AlgContext* a) -> uint32_t { return a->field.num; },                      \
    }
// clang-format on

const DigestOps kMd5Ops =
    KT_OPENSSL_DIGEST_OPS(md5, MD5_Init, MD5_Update, MD5_Final, Md5ExportState, Md5ImportState);
const DigestOps kSha1Ops = KT_OPENSSL_DIGEST_OPS(sha1, SHA1_Init, SHA1_Update, SHA1_Final,
                                                 Sha1ExportState, Sha1ImportState);
const DigestOps kSha256Ops = KT_OPENSSL_DIGEST_OPS(sha256, SHA256_Init, SHA256_Update, SHA256_Final,
                                                   Sha256ExportState, Sha256ImportState);
const DigestOps kSha384Ops = KT_OPENSSL_DIGEST_OPS(sha512, SHA384_Init, SHA384_Update, SHA384_Final,
                                                   Sha384ExportState, Sha384ImportState);
const DigestOps kSha512Ops = KT_OPENSSL_DIGEST_OPS(sha512, SHA512_Init, SHA512_Update, SHA512_Final,
                                                   Sha512ExportState, Sha512ImportState);
const DigestOps kRipemd160Ops =
    KT_OPENSSL_DIGEST_OPS(ripemd160, RIPEMD160_Init, RIPEMD160_Update, RIPEMD160_Final,
                          Ripemd160ExportState, Ripemd160ImportState);

#undef KT_OPENSSL_DIGEST_OPS

const DigestOps kSm3Ops = {
    [](AlgContext* a, const HashInfo&) { Sm3Init(&a->sm3); },
    [](AlgContext* a, const void* data, uint32_t size) { Sm3Update(&a->sm3, data, size); },
    [](AlgContext* a, uint8_t* digest) { Sm3Final(&a->sm3, digest); },
    [](AlgContext* a, uint8_t* out, uint32_t* count) {
        return Sm3ExportState(&a->sm3, out, count);
    },
    [](AlgContext* a, const uint8_t* state, uint32_t count) {
        Sm3ImportState(&a->sm3, state, count);
    },
    [](const AlgContext* a) -> uint32_t { return a->sm3.pending; },
};

// SHA-3 and Keccak: one sponge, told its digest size and padding by the row.
const DigestOps kSha3Ops = {
    [](AlgContext* a, const HashInfo& info) { Sha3Init(&a->sha3, info.digest, info.sha3Pad); },
    [](AlgContext* a, const void* data, uint32_t size) { Sha3Update(&a->sha3, data, size); },
    [](AlgContext* a, uint8_t* digest) { Sha3Final(&a->sha3, digest); },
    [](AlgContext* a, uint8_t* out, uint32_t* count) {
        return Sha3ExportState(&a->sha3, out, count);
    },
    [](AlgContext* a, const uint8_t* state, uint32_t count) {
        Sha3ImportState(&a->sha3, state, count);
    },
    [](const AlgContext* a) -> uint32_t { return a->sha3.pending; },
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
    {HASH_MD5, 64, 16, 16, KT_PREFIX(kPrefixMd5), &kMd5Ops, 0},
    {HASH_SHA1, 64, 20, 20, KT_PREFIX(kPrefixSha1), &kSha1Ops, 0},
    {HASH_SHA256, 64, 32, 32, KT_PREFIX(kPrefixSha256), &kSha256Ops, 0},
    {HASH_SHA384, 128, 64, 48, KT_PREFIX(kPrefixSha384), &kSha384Ops, 0},
    {HASH_SHA512, 128, 64, 64, KT_PREFIX(kPrefixSha512), &kSha512Ops, 0},
    {HASH_SM3, 64, 32, 32, KT_PREFIX(kPrefixSm3), &kSm3Ops, 0},
    {HASH_MD5_SHA1, 64, 36, 36, nullptr, 0, nullptr, 0},
    {HASH_RIPEMD160, 64, 20, 20, nullptr, 0, &kRipemd160Ops, 0},
    {HASH_SHA3_224, 144, 200, 28, KT_PREFIX(kPrefixSha3_224), &kSha3Ops, SHA3_PAD_SHA3},
    {HASH_SHA3_256, 136, 200, 32, KT_PREFIX(kPrefixSha3_256), &kSha3Ops, SHA3_PAD_SHA3},
    {HASH_SHA3_384, 104, 200, 48, KT_PREFIX(kPrefixSha3_384), &kSha3Ops, SHA3_PAD_SHA3},
    {HASH_SHA3_512, 72, 200, 64, KT_PREFIX(kPrefixSha3_512), &kSha3Ops, SHA3_PAD_SHA3},
    {HASH_KECCAK_224, 144, 200, 28, nullptr, 0, &kSha3Ops, SHA3_PAD_KECCAK},
    {HASH_KECCAK_256, 136, 200, 32, nullptr, 0, &kSha3Ops, SHA3_PAD_KECCAK},
    {HASH_KECCAK_384, 104, 200, 48, nullptr, 0, &kSha3Ops, SHA3_PAD_KECCAK},
    {HASH_KECCAK_512, 72, 200, 64, nullptr, 0, &kSha3Ops, SHA3_PAD_KECCAK},
    {HASH_RAW, 64, 0, 0, nullptr, 0, nullptr, 0},
};

#undef KT_PREFIX

const HashInfo* FindHash(uint32_t id) {
    for (const HashInfo& h : kHashes) {
        if (h.id == id) return &h;
    }
    return nullptr;
}

// The operations of an id that hashes; null for the two holders and for ids
// the table does not know.
const DigestOps* OpsOf(uint32_t id) {
    const HashInfo* info = FindHash(id);
    return info ? info->ops : nullptr;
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
    // The two holders have nothing to set up (n = 0).
    if (info->ops) info->ops->init(&ctx->alg, *info);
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
    const DigestOps* ops = OpsOf(hashId);
    if (state && ops) ops->importState(&fresh->alg, state, 0);
    *ctx = fresh;
    return RESULT_OK;
}

ResultCode DigestUpdate(DigestContext* ctx, const void* data, uint32_t size) {
    const DigestOps* ops = ctx ? OpsOf(ctx->hashId) : nullptr;
    if (!ops || !data) return RESULT_INVALID_ARGUMENT;
    if (size == 0) return RESULT_OK;
    ops->update(&ctx->alg, data, size);
    return RESULT_OK;
}

ResultCode DigestFinal(DigestContext* ctx, uint8_t* digest) {
    const DigestOps* ops = ctx ? OpsOf(ctx->hashId) : nullptr;
    if (!ops || !digest) return RESULT_INVALID_ARGUMENT;
    ops->final(&ctx->alg, digest);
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
    const DigestOps* ops = OpsOf(ctx->hashId);
    if (!ops || ops->pending(&ctx->alg) != 0) return RESULT_INVALID_ARGUMENT;
    // Exporting re-initialises an algorithm context, so export from a copy:
    // the context stays exactly as it was (also past 4 GiB, where the 32-bit
    // count of the format could not restore it).
    DigestAlgorithmContext copy;
    std::memcpy(&copy, &ctx->alg, sizeof(copy));
    uint32_t fed = 0;
    ops->exportState(&copy, state, &fed);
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
    const DigestOps* ops = OpsOf(ctx->hashId);
    if (!ops) return RESULT_INVALID_ARGUMENT;
    ops->importState(&ctx->alg, state, count);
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
    const HashInfo* info = FindHash(hashId);
    if (!data || size == 0 || !digest || !info || !info->ops) return 0;
    DigestContext ctx;
    DigestInitContext(&ctx, hashId);
    info->ops->update(&ctx.alg, data, size);
    info->ops->final(&ctx.alg, digest);
    DigestWipe(&ctx);
    return uint8_t(info->digest);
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
