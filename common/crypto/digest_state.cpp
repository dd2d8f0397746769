// Chaining-state export and import over OpenSSL's MD5, SHA-1, SHA-2 and
// RIPEMD-160 contexts. These read and write the contexts' public fields and
// re-initialise them with the low-level Init functions, which OpenSSL 3.0
// keeps only as deprecated interfaces.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <cstring>

#include "common/crypto/digest_internal.h"

namespace {

inline uint32_t LoadBe32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline uint32_t LoadLe32(const uint8_t* p) {
    return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}
inline uint64_t LoadBe64(const uint8_t* p) {
    return (uint64_t(LoadBe32(p)) << 32) | LoadBe32(p + 4);
}
inline void StoreBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void StoreBe64(uint8_t* p, uint64_t v) {
    StoreBe32(p, uint32_t(v >> 32));
    StoreBe32(p + 4, uint32_t(v));
}

// The byte count of the 32-bit-word algorithms: Nh:Nl is the 64-bit bit count.
inline uint32_t ByteCount(uint32_t nl, uint32_t nh) { return (nh << 29) | (nl >> 3); }
template <class Ctx> void SetBitCount(Ctx* ctx, uint32_t count) {
    ctx->Nl = count << 3;
    ctx->Nh = count >> 29;
}

} // namespace

int Md5ExportState(MD5_CTX* ctx, uint8_t* out, uint32_t* count) {
    if (ctx->num != 0) return 0;
    StoreLe32(out, ctx->A);
    StoreLe32(out + 4, ctx->B);
    StoreLe32(out + 8, ctx->C);
    StoreLe32(out + 12, ctx->D);
    if (count) *count = ByteCount(ctx->Nl, ctx->Nh);
    MD5_Init(ctx);
    return 1;
}

void Md5ImportState(MD5_CTX* ctx, const uint8_t* state, uint32_t count) {
    ctx->A = LoadLe32(state);
    ctx->B = LoadLe32(state + 4);
    ctx->C = LoadLe32(state + 8);
    ctx->D = LoadLe32(state + 12);
    SetBitCount(ctx, count);
    std::memset(ctx->data, 0, sizeof(ctx->data));
    ctx->num = 0;
}

int Sha1ExportState(SHA_CTX* ctx, uint8_t* out, uint32_t* count) {
    if (ctx->num != 0) return 0;
    StoreBe32(out, ctx->h0);
    StoreBe32(out + 4, ctx->h1);
    StoreBe32(out + 8, ctx->h2);
    StoreBe32(out + 12, ctx->h3);
    StoreBe32(out + 16, ctx->h4);
    if (count) *count = ByteCount(ctx->Nl, ctx->Nh);
    SHA1_Init(ctx);
    return 1;
}

void Sha1ImportState(SHA_CTX* ctx, const uint8_t* state, uint32_t count) {
    ctx->h0 = LoadBe32(state);
    ctx->h1 = LoadBe32(state + 4);
    ctx->h2 = LoadBe32(state + 8);
    ctx->h3 = LoadBe32(state + 12);
    ctx->h4 = LoadBe32(state + 16);
    SetBitCount(ctx, count);
    std::memset(ctx->data, 0, sizeof(ctx->data));
    ctx->num = 0;
}

int Sha256ExportState(SHA256_CTX* ctx, uint8_t* out, uint32_t* count) {
    if (ctx->num != 0) return 0;
    for (int i = 0; i < 8; ++i)
        StoreBe32(out + 4 * i, ctx->h[i]);
    if (count) *count = ByteCount(ctx->Nl, ctx->Nh);
    SHA256_Init(ctx);
    return 1;
}

void Sha256ImportState(SHA256_CTX* ctx, const uint8_t* state, uint32_t count) {
    for (int i = 0; i < 8; ++i)
        ctx->h[i] = LoadBe32(state + 4 * i);
    SetBitCount(ctx, count);
    std::memset(ctx->data, 0, sizeof(ctx->data));
    ctx->num = 0;
}

namespace {
int Sha512WriteState(const SHA512_CTX* ctx, uint8_t* out, uint32_t* count) {
    if (ctx->num != 0) return 0;
    for (int i = 0; i < 8; ++i)
        StoreBe64(out + 8 * i, ctx->h[i]);
    if (count) *count = uint32_t(ctx->Nl >> 3);
    return 1;
}
} // namespace

int Sha384ExportState(SHA512_CTX* ctx, uint8_t* out, uint32_t* count) {
    if (!Sha512WriteState(ctx, out, count)) return 0;
    SHA384_Init(ctx); // keeps the 48-byte md_len
    return 1;
}

int Sha512ExportState(SHA512_CTX* ctx, uint8_t* out, uint32_t* count) {
    if (!Sha512WriteState(ctx, out, count)) return 0;
    SHA512_Init(ctx);
    return 1;
}

void Sha512LoadState(SHA512_CTX* ctx, const uint8_t* state, uint32_t words, uint32_t count) {
    for (uint32_t i = 0; i < words; ++i)
        ctx->h[i] = LoadBe64(state + 8 * i);
    ctx->Nl = uint64_t(count) << 3;
    ctx->Nh = 0;
    std::memset(ctx->u.p, 0, sizeof(ctx->u.p));
    ctx->num = 0;
}

void Sha384ImportState(SHA512_CTX* ctx, const uint8_t* state, uint32_t count) {
    Sha512LoadState(ctx, state, 8, count);
}

void Sha512ImportState(SHA512_CTX* ctx, const uint8_t* state, uint32_t count) {
    Sha512LoadState(ctx, state, 8, count);
}

int Ripemd160ExportState(RIPEMD160_CTX* ctx, uint8_t* out, uint32_t* count) {
    if (ctx->num != 0) return 0;
    StoreLe32(out, ctx->A);
    StoreLe32(out + 4, ctx->B);
    StoreLe32(out + 8, ctx->C);
    StoreLe32(out + 12, ctx->D);
    StoreLe32(out + 16, ctx->E);
    if (count) *count = ByteCount(ctx->Nl, ctx->Nh);
    RIPEMD160_Init(ctx);
    return 1;
}

void Ripemd160ImportState(RIPEMD160_CTX* ctx, const uint8_t* state, uint32_t count) {
    ctx->A = LoadLe32(state);
    ctx->B = LoadLe32(state + 4);
    ctx->C = LoadLe32(state + 8);
    ctx->D = LoadLe32(state + 12);
    ctx->E = LoadLe32(state + 16);
    SetBitCount(ctx, count);
    std::memset(ctx->data, 0, sizeof(ctx->data));
    ctx->num = 0;
}
