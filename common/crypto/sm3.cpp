// SM3 hash (GB/T 32905).
#include "common/crypto/sm3.h"

#include <cstring>

#include <openssl/crypto.h>

namespace {

inline uint32_t Rotl(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadBe32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline void StoreBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

const uint32_t kIv[8] = {0x7380166f, 0x4914b2b9, 0x172442d7, 0xda8a0600,
                         0xa96f30bc, 0x163138aa, 0xe38dee4d, 0xb0fb0e4e};

// P0(x) = x ^ (x <<< 9) ^ (x <<< 17) and P1(x) = x ^ (x <<< 15) ^ (x <<< 23),
// each written with one rotation fewer.
inline uint32_t P0(uint32_t x) { return x ^ Rotl(x ^ Rotl(x, 8), 9); }
inline uint32_t P1(uint32_t x) { return x ^ Rotl(x ^ Rotl(x, 8), 15); }

// Boolean functions: XOR for steps 0-15; majority and choice from step 16.
#define SM3_FF0(x, y, z) ((x) ^ (y) ^ (z))
#define SM3_GG0(x, y, z) ((x) ^ (y) ^ (z))
#define SM3_FF1(x, y, z) (((x) & (y)) | (((x) | (y)) & (z)))
#define SM3_GG1(x, y, z) ((((y) ^ (z)) & (x)) ^ (z))

// One step. The eight working words rotate their roles from step to step
// instead of moving, so that step j + 1 is SM3_STEP(D, A, B, C, H, E, F, G).
// tj is T_j already rotated left by j mod 32; wi is W_j, wj is W_{j+4}.
#define SM3_STEP(FF, GG, A, B, C, D, E, F, G, H, tj, wi, wj)                                       \
    do {                                                                                           \
        const uint32_t a12 = Rotl(A, 12);                                                          \
        const uint32_t ss1 = Rotl(a12 + E + (tj), 7);                                              \
        const uint32_t ss2 = ss1 ^ a12;                                                            \
        const uint32_t tt1 = FF(A, B, C) + D + ss2 + ((wi) ^ (wj));                                \
        const uint32_t tt2 = GG(E, F, G) + H + ss1 + (wi);                                         \
        B = Rotl(B, 9);                                                                            \
        D = tt1;                                                                                   \
        F = Rotl(F, 19);                                                                           \
        H = P0(tt2);                                                                               \
    } while (0)

// W_{j} from W_{j-16}, W_{j-9}, W_{j-3}, W_{j-13}, W_{j-6}, stored over W_{j-16}.
#define SM3_EXPAND(w16, w9, w3, w13, w6) w16 = P1(w16 ^ w9 ^ Rotl(w3, 15)) ^ Rotl(w13, 7) ^ w6

#define R0(A, B, C, D, E, F, G, H, tj, wi, wj)                                                     \
    SM3_STEP(SM3_FF0, SM3_GG0, A, B, C, D, E, F, G, H, tj, wi, wj)
#define R1(A, B, C, D, E, F, G, H, tj, wi, wj)                                                     \
    SM3_STEP(SM3_FF1, SM3_GG1, A, B, C, D, E, F, G, H, tj, wi, wj)

// The compression function over n blocks. It is instantiated twice below:
// once for any processor and once for processors with BMI2, whose
// three-operand rotate saves a move for most of the rotations.
inline __attribute__((always_inline)) void CompressBlocks(uint32_t* v, const uint8_t* p,
                                                          uint32_t n) {
    uint32_t A = v[0], B = v[1], C = v[2], D = v[3];
    uint32_t E = v[4], F = v[5], G = v[6], H = v[7];
    for (; n != 0; --n, p += 64) {
        uint32_t w0 = LoadBe32(p), w1 = LoadBe32(p + 4), w2 = LoadBe32(p + 8);
        uint32_t w3 = LoadBe32(p + 12), w4 = LoadBe32(p + 16), w5 = LoadBe32(p + 20);
        uint32_t w6 = LoadBe32(p + 24), w7 = LoadBe32(p + 28), w8 = LoadBe32(p + 32);
        uint32_t w9 = LoadBe32(p + 36), w10 = LoadBe32(p + 40), w11 = LoadBe32(p + 44);
        uint32_t w12 = LoadBe32(p + 48), w13 = LoadBe32(p + 52), w14 = LoadBe32(p + 56);
        uint32_t w15 = LoadBe32(p + 60);
        const uint32_t a0 = A, b0 = B, c0 = C, d0 = D, e0 = E, f0 = F, g0 = G, h0 = H;

        // Steps 0-11 use W_0..W_15 as loaded; from step 12 each step first
        // expands the word W_{j+4} that it needs.
        R0(A, B, C, D, E, F, G, H, 0x79cc4519u, w0, w4);
        R0(D, A, B, C, H, E, F, G, 0xf3988a32u, w1, w5);
        R0(C, D, A, B, G, H, E, F, 0xe7311465u, w2, w6);
        R0(B, C, D, A, F, G, H, E, 0xce6228cbu, w3, w7);
        R0(A, B, C, D, E, F, G, H, 0x9cc45197u, w4, w8);
        R0(D, A, B, C, H, E, F, G, 0x3988a32fu, w5, w9);
        R0(C, D, A, B, G, H, E, F, 0x7311465eu, w6, w10);
        R0(B, C, D, A, F, G, H, E, 0xe6228cbcu, w7, w11);
        R0(A, B, C, D, E, F, G, H, 0xcc451979u, w8, w12);
        R0(D, A, B, C, H, E, F, G, 0x988a32f3u, w9, w13);
        R0(C, D, A, B, G, H, E, F, 0x311465e7u, w10, w14);
        R0(B, C, D, A, F, G, H, E, 0x6228cbceu, w11, w15);
        SM3_EXPAND(w0, w7, w13, w3, w10);
        R0(A, B, C, D, E, F, G, H, 0xc451979cu, w12, w0);
        SM3_EXPAND(w1, w8, w14, w4, w11);
        R0(D, A, B, C, H, E, F, G, 0x88a32f39u, w13, w1);
        SM3_EXPAND(w2, w9, w15, w5, w12);
        R0(C, D, A, B, G, H, E, F, 0x11465e73u, w14, w2);
        SM3_EXPAND(w3, w10, w0, w6, w13);
        R0(B, C, D, A, F, G, H, E, 0x228cbce6u, w15, w3);
        SM3_EXPAND(w4, w11, w1, w7, w14);
        R1(A, B, C, D, E, F, G, H, 0x9d8a7a87u, w0, w4);
        SM3_EXPAND(w5, w12, w2, w8, w15);
        R1(D, A, B, C, H, E, F, G, 0x3b14f50fu, w1, w5);
        SM3_EXPAND(w6, w13, w3, w9, w0);
        R1(C, D, A, B, G, H, E, F, 0x7629ea1eu, w2, w6);
        SM3_EXPAND(w7, w14, w4, w10, w1);
        R1(B, C, D, A, F, G, H, E, 0xec53d43cu, w3, w7);
        SM3_EXPAND(w8, w15, w5, w11, w2);
        R1(A, B, C, D, E, F, G, H, 0xd8a7a879u, w4, w8);
        SM3_EXPAND(w9, w0, w6, w12, w3);
        R1(D, A, B, C, H, E, F, G, 0xb14f50f3u, w5, w9);
        SM3_EXPAND(w10, w1, w7, w13, w4);
        R1(C, D, A, B, G, H, E, F, 0x629ea1e7u, w6, w10);
        SM3_EXPAND(w11, w2, w8, w14, w5);
        R1(B, C, D, A, F, G, H, E, 0xc53d43ceu, w7, w11);
        SM3_EXPAND(w12, w3, w9, w15, w6);
        R1(A, B, C, D, E, F, G, H, 0x8a7a879du, w8, w12);
        SM3_EXPAND(w13, w4, w10, w0, w7);
        R1(D, A, B, C, H, E, F, G, 0x14f50f3bu, w9, w13);
        SM3_EXPAND(w14, w5, w11, w1, w8);
        R1(C, D, A, B, G, H, E, F, 0x29ea1e76u, w10, w14);
        SM3_EXPAND(w15, w6, w12, w2, w9);
        R1(B, C, D, A, F, G, H, E, 0x53d43cecu, w11, w15);
        SM3_EXPAND(w0, w7, w13, w3, w10);
        R1(A, B, C, D, E, F, G, H, 0xa7a879d8u, w12, w0);
        SM3_EXPAND(w1, w8, w14, w4, w11);
        R1(D, A, B, C, H, E, F, G, 0x4f50f3b1u, w13, w1);
        SM3_EXPAND(w2, w9, w15, w5, w12);
        R1(C, D, A, B, G, H, E, F, 0x9ea1e762u, w14, w2);
        SM3_EXPAND(w3, w10, w0, w6, w13);
        R1(B, C, D, A, F, G, H, E, 0x3d43cec5u, w15, w3);
        SM3_EXPAND(w4, w11, w1, w7, w14);
        R1(A, B, C, D, E, F, G, H, 0x7a879d8au, w0, w4);
        SM3_EXPAND(w5, w12, w2, w8, w15);
        R1(D, A, B, C, H, E, F, G, 0xf50f3b14u, w1, w5);
        SM3_EXPAND(w6, w13, w3, w9, w0);
        R1(C, D, A, B, G, H, E, F, 0xea1e7629u, w2, w6);
        SM3_EXPAND(w7, w14, w4, w10, w1);
        R1(B, C, D, A, F, G, H, E, 0xd43cec53u, w3, w7);
        SM3_EXPAND(w8, w15, w5, w11, w2);
        R1(A, B, C, D, E, F, G, H, 0xa879d8a7u, w4, w8);
        SM3_EXPAND(w9, w0, w6, w12, w3);
        R1(D, A, B, C, H, E, F, G, 0x50f3b14fu, w5, w9);
        SM3_EXPAND(w10, w1, w7, w13, w4);
        R1(C, D, A, B, G, H, E, F, 0xa1e7629eu, w6, w10);
        SM3_EXPAND(w11, w2, w8, w14, w5);
        R1(B, C, D, A, F, G, H, E, 0x43cec53du, w7, w11);
        SM3_EXPAND(w12, w3, w9, w15, w6);
        R1(A, B, C, D, E, F, G, H, 0x879d8a7au, w8, w12);
        SM3_EXPAND(w13, w4, w10, w0, w7);
        R1(D, A, B, C, H, E, F, G, 0x0f3b14f5u, w9, w13);
        SM3_EXPAND(w14, w5, w11, w1, w8);
        R1(C, D, A, B, G, H, E, F, 0x1e7629eau, w10, w14);
        SM3_EXPAND(w15, w6, w12, w2, w9);
        R1(B, C, D, A, F, G, H, E, 0x3cec53d4u, w11, w15);
        SM3_EXPAND(w0, w7, w13, w3, w10);
        R1(A, B, C, D, E, F, G, H, 0x79d8a7a8u, w12, w0);
        SM3_EXPAND(w1, w8, w14, w4, w11);
        R1(D, A, B, C, H, E, F, G, 0xf3b14f50u, w13, w1);
        SM3_EXPAND(w2, w9, w15, w5, w12);
        R1(C, D, A, B, G, H, E, F, 0xe7629ea1u, w14, w2);
        SM3_EXPAND(w3, w10, w0, w6, w13);
        R1(B, C, D, A, F, G, H, E, 0xcec53d43u, w15, w3);
        SM3_EXPAND(w4, w11, w1, w7, w14);
        R1(A, B, C, D, E, F, G, H, 0x9d8a7a87u, w0, w4);
        SM3_EXPAND(w5, w12, w2, w8, w15);
        R1(D, A, B, C, H, E, F, G, 0x3b14f50fu, w1, w5);
        SM3_EXPAND(w6, w13, w3, w9, w0);
        R1(C, D, A, B, G, H, E, F, 0x7629ea1eu, w2, w6);
        SM3_EXPAND(w7, w14, w4, w10, w1);
        R1(B, C, D, A, F, G, H, E, 0xec53d43cu, w3, w7);
        SM3_EXPAND(w8, w15, w5, w11, w2);
        R1(A, B, C, D, E, F, G, H, 0xd8a7a879u, w4, w8);
        SM3_EXPAND(w9, w0, w6, w12, w3);
        R1(D, A, B, C, H, E, F, G, 0xb14f50f3u, w5, w9);
        SM3_EXPAND(w10, w1, w7, w13, w4);
        R1(C, D, A, B, G, H, E, F, 0x629ea1e7u, w6, w10);
        SM3_EXPAND(w11, w2, w8, w14, w5);
        R1(B, C, D, A, F, G, H, E, 0xc53d43ceu, w7, w11);
        SM3_EXPAND(w12, w3, w9, w15, w6);
        R1(A, B, C, D, E, F, G, H, 0x8a7a879du, w8, w12);
        SM3_EXPAND(w13, w4, w10, w0, w7);
        R1(D, A, B, C, H, E, F, G, 0x14f50f3bu, w9, w13);
        SM3_EXPAND(w14, w5, w11, w1, w8);
        R1(C, D, A, B, G, H, E, F, 0x29ea1e76u, w10, w14);
        SM3_EXPAND(w15, w6, w12, w2, w9);
        R1(B, C, D, A, F, G, H, E, 0x53d43cecu, w11, w15);
        SM3_EXPAND(w0, w7, w13, w3, w10);
        R1(A, B, C, D, E, F, G, H, 0xa7a879d8u, w12, w0);
        SM3_EXPAND(w1, w8, w14, w4, w11);
        R1(D, A, B, C, H, E, F, G, 0x4f50f3b1u, w13, w1);
        SM3_EXPAND(w2, w9, w15, w5, w12);
        R1(C, D, A, B, G, H, E, F, 0x9ea1e762u, w14, w2);
        SM3_EXPAND(w3, w10, w0, w6, w13);
        R1(B, C, D, A, F, G, H, E, 0x3d43cec5u, w15, w3);

        A ^= a0;
        B ^= b0;
        C ^= c0;
        D ^= d0;
        E ^= e0;
        F ^= f0;
        G ^= g0;
        H ^= h0;
    }
    v[0] = A;
    v[1] = B;
    v[2] = C;
    v[3] = D;
    v[4] = E;
    v[5] = F;
    v[6] = G;
    v[7] = H;
}

void CompressGeneric(uint32_t* v, const uint8_t* p, uint32_t n) { CompressBlocks(v, p, n); }

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("bmi2"))) void CompressBmi2(uint32_t* v, const uint8_t* p, uint32_t n) {
    CompressBlocks(v, p, n);
}
#endif

typedef void (*CompressFn)(uint32_t* v, const uint8_t* p, uint32_t n);

CompressFn ChooseCompress() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("bmi2")) return CompressBmi2;
#endif
    return CompressGeneric;
}

} // namespace

void Sm3Compress(Sm3Context* ctx, const uint8_t* blocks, uint32_t n) {
    static const CompressFn compress = ChooseCompress();
    compress(ctx->v, blocks, n);
}

void Sm3CompressBlock(Sm3Context* ctx, const uint8_t block[64]) { Sm3Compress(ctx, block, 1); }

int Sm3Init(Sm3Context* ctx) {
    std::memset(ctx, 0, sizeof(*ctx));
    std::memcpy(ctx->v, kIv, sizeof(kIv));
    return 1;
}

int Sm3Update(Sm3Context* ctx, const void* data, uint32_t size) {
    if (size == 0) return 1;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (ctx->pending != 0) {
        const uint32_t room = 64 - ctx->pending;
        if (size < room) {
            std::memcpy(ctx->block + ctx->pending, p, size);
            ctx->pending += size;
            return 1;
        }
        std::memcpy(ctx->block + ctx->pending, p, room);
        Sm3Compress(ctx, ctx->block, 1);
        ++ctx->blockCount;
        ctx->pending = 0;
        std::memset(ctx->block, 0, sizeof(ctx->block));
        p += room;
        size -= room;
    }
    if (size >= 64) {
        const uint32_t n = size / 64;
        Sm3Compress(ctx, p, n);
        ctx->blockCount += n;
        p += uint64_t(n) * 64;
        size -= n * 64;
    }
    if (size != 0) std::memcpy(ctx->block, p, size);
    ctx->pending = size;
    return 1;
}

int Sm3Final(Sm3Context* ctx, uint8_t digest[32]) {
    // The length field is the full 64-bit bit count of the message.
    const uint64_t bits = (ctx->blockCount * 64 + ctx->pending) << 3;
    uint32_t n = ctx->pending;
    ctx->block[n++] = 0x80;
    if (n > 56) {
        std::memset(ctx->block + n, 0, 64 - n);
        Sm3Compress(ctx, ctx->block, 1);
        n = 0;
    }
    std::memset(ctx->block + n, 0, 56 - n);
    StoreBe32(ctx->block + 56, uint32_t(bits >> 32));
    StoreBe32(ctx->block + 60, uint32_t(bits));
    Sm3Compress(ctx, ctx->block, 1);
    ctx->pending = 0;
    OPENSSL_cleanse(ctx->block, sizeof(ctx->block));
    for (int i = 0; i < 8; ++i)
        StoreBe32(digest + 4 * i, ctx->v[i]);
    return 1;
}

int Sm3ExportState(Sm3Context* ctx, uint8_t out[32], uint32_t* count) {
    if (ctx->pending != 0) return 0;
    for (int i = 0; i < 8; ++i)
        StoreBe32(out + 4 * i, ctx->v[i]);
    if (count) *count = uint32_t(ctx->blockCount * 64);
    Sm3Init(ctx);
    return 1;
}

void Sm3ImportState(Sm3Context* ctx, const uint8_t state[32], uint32_t count) {
    for (int i = 0; i < 8; ++i)
        ctx->v[i] = LoadBe32(state + 4 * i);
    ctx->blockCount = count / 64;
    std::memset(ctx->block, 0, sizeof(ctx->block));
    ctx->pending = 0;
}
