// AES (FIPS 197): the 32-bit table form, the ECB and CBC mode functions, the
// CBC-MAC facility and the core entry of the cipher service.
//
// The tables (S-box, its inverse, four encryption and four decryption
// tables) are computed at compile time from the field arithmetic. The mode
// functions run on the processor's AES instructions when it has them
// (aes_ni.cpp): the same bytes, faster, and without table look-ups indexed by
// secret data.
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include "common/base/core.h"
#include "common/crypto/aes_ni.h"
#include "common/crypto/block_cores.h"
#include "common/crypto/cipher_internal.h"

using namespace cipher_detail;

namespace {

constexpr uint8_t GfMul(uint8_t a, uint8_t b) {
    uint8_t p = 0;
    for (int i = 0; i < 8; ++i) {
        if (b & 1) p ^= a;
        uint8_t high = a & 0x80;
        a = uint8_t(a << 1);
        if (high) a ^= 0x1B;
        b >>= 1;
    }
    return p;
}

constexpr uint8_t GfInverse(uint8_t a) {
    // a^254 = a^-1 in GF(2^8); 0 maps to 0.
    uint8_t result = 1, base = a;
    for (int e = 254; e; e >>= 1) {
        if (e & 1) result = GfMul(result, base);
        base = GfMul(base, base);
    }
    return a ? result : 0;
}

constexpr uint32_t Rotr(uint32_t v, unsigned n) { return (v >> n) | (v << (32 - n)); }

struct AesTables {
    uint8_t sbox[256];
    uint8_t inv[256];
    uint32_t te[4][256];
    uint32_t td[4][256];
};

constexpr AesTables MakeTables() {
    AesTables t{};
    for (int x = 0; x < 256; ++x) {
        uint8_t b = GfInverse(uint8_t(x));
        // The affine map: b ^ (b <<< 1) ^ (b <<< 2) ^ (b <<< 3) ^ (b <<< 4) ^ 0x63.
        uint8_t s = b;
        for (int r = 1; r <= 4; ++r)
            s ^= uint8_t((b << r) | (b >> (8 - r)));
        s ^= 0x63;
        t.sbox[x] = s;
        t.inv[s] = uint8_t(x);
    }
    for (int x = 0; x < 256; ++x) {
        uint8_t s = t.sbox[x], i = t.inv[x];
        uint32_t e =
            (uint32_t(GfMul(s, 2)) << 24) | (uint32_t(s) << 16) | (uint32_t(s) << 8) | GfMul(s, 3);
        uint32_t d = (uint32_t(GfMul(i, 14)) << 24) | (uint32_t(GfMul(i, 9)) << 16) |
                     (uint32_t(GfMul(i, 13)) << 8) | GfMul(i, 11);
        for (int k = 0; k < 4; ++k) {
            t.te[k][x] = k ? Rotr(e, 8 * k) : e;
            t.td[k][x] = k ? Rotr(d, 8 * k) : d;
        }
    }
    return t;
}

constexpr AesTables kT = MakeTables();
static_assert(kT.sbox[0x00] == 0x63 && kT.sbox[0x53] == 0xED && kT.inv[0x63] == 0x00, "AES S-box");

inline uint32_t SubWord(uint32_t w) {
    return (uint32_t(kT.sbox[w >> 24]) << 24) | (uint32_t(kT.sbox[(w >> 16) & 255]) << 16) |
           (uint32_t(kT.sbox[(w >> 8) & 255]) << 8) | kT.sbox[w & 255];
}

bool ValidBits(uint32_t bits) { return bits == 128 || bits == 192 || bits == 256; }

// One key in the form of the engine that runs it.
struct AesContext {
    int ni;
    uint32_t rounds;
    AesKeySchedule tables;
    uint8_t niKeys[15 * 16];
};

ResultCode AesContextInit(AesContext* ctx, AesEngine engine, const uint8_t* key, uint32_t bits,
                          int decrypt) {
    if (!ValidBits(bits)) return RESULT_INVALID_ARGUMENT;
    if (engine == AES_ENGINE_AUTO) engine = AesNiAvailable() ? AES_ENGINE_NI : AES_ENGINE_TABLES;
    if (engine == AES_ENGINE_NI && !AesNiAvailable()) return RESULT_UNSUPPORTED_ALGORITHM;
    ctx->rounds = bits / 32 + 6;
    ctx->ni = engine == AES_ENGINE_NI;
    if (!ctx->ni) return AesSetKey(key, &ctx->tables, bits, decrypt);
    if (!decrypt) {
        AesNiExpandKey(key, bits, ctx->niKeys, nullptr);
    } else {
        uint8_t enc[15 * 16];
        AesNiExpandKey(key, bits, enc, ctx->niKeys);
        MemSecureZero(enc, sizeof(enc));
    }
    return RESULT_OK;
}

void AesContextRun(const AesContext* ctx, int cbc, int decrypt, const uint8_t* in, uint32_t blocks,
                   uint8_t* out, uint8_t* iv) {
    if (ctx->ni) {
        if (!cbc && !decrypt) AesNiEcbEncrypt(ctx->niKeys, ctx->rounds, in, blocks, out);
        if (!cbc && decrypt) AesNiEcbDecrypt(ctx->niKeys, ctx->rounds, in, blocks, out);
        if (cbc && !decrypt) AesNiCbcEncrypt(ctx->niKeys, ctx->rounds, iv, in, blocks, out);
        if (cbc && decrypt) AesNiCbcDecrypt(ctx->niKeys, ctx->rounds, iv, in, blocks, out);
        return;
    }
    const AesKeySchedule* ks = &ctx->tables;
    uint8_t chain[16], saved[16];
    if (cbc) std::memcpy(chain, iv, 16);
    for (uint32_t b = 0; b < blocks; ++b) {
        const uint8_t* x = in + 16 * b;
        uint8_t* y = out + 16 * b;
        if (!cbc) {
            AesCryptBlock(y, x, ks, decrypt);
        } else if (!decrypt) {
            for (int i = 0; i < 16; ++i)
                chain[i] ^= x[i];
            AesEncryptBlock(chain, chain, ks);
            std::memcpy(y, chain, 16);
        } else {
            std::memcpy(saved, x, 16);
            AesDecryptBlock(x, y, ks);
            for (int i = 0; i < 16; ++i)
                y[i] ^= chain[i];
            std::memcpy(chain, saved, 16);
        }
    }
    if (cbc) std::memcpy(iv, chain, 16);
    MemSecureZero(chain, sizeof(chain));
    MemSecureZero(saved, sizeof(saved));
}

int DetectAesNi() {
#if defined(__i386__) || defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
    return (c & bit_AES) && (c & bit_SSE4_1);
#else
    return 0;
#endif
}

} // namespace

int AesNiAvailable() {
    static const int available = AesNiCompiled() && DetectAesNi();
    return available;
}

ResultCode AesSetEncryptKey(const uint8_t* key, uint32_t bits, AesKeySchedule* schedule) {
    if (!key || !schedule || !ValidBits(bits)) return RESULT_INVALID_ARGUMENT;
    const uint32_t nk = bits / 32, rounds = nk + 6, total = 4 * (rounds + 1);
    uint32_t* w = schedule->rk;
    for (uint32_t i = 0; i < nk; ++i)
        w[i] = LoadBe32(key + 4 * i);
    uint32_t rcon = 1;
    for (uint32_t i = nk; i < total; ++i) {
        uint32_t t = w[i - 1];
        if (i % nk == 0) {
            t = SubWord(Rotl32(t, 8)) ^ (rcon << 24);
            rcon = GfMul(uint8_t(rcon), 2);
        } else if (nk > 6 && i % nk == 4) {
            t = SubWord(t);
        }
        w[i] = w[i - nk] ^ t;
    }
    for (uint32_t i = total; i < 60; ++i)
        w[i] = 0;
    schedule->rounds = rounds;
    return RESULT_OK;
}

ResultCode AesSetDecryptKey(const uint8_t* key, uint32_t bits, AesKeySchedule* schedule) {
    if (!key || !schedule || !ValidBits(bits)) return RESULT_INVALID_ARGUMENT;
    AesKeySchedule enc;
    WipeOnExit<AesKeySchedule> wipeEnc(enc);
    AesSetEncryptKey(key, bits, &enc);
    const uint32_t rounds = enc.rounds;
    for (uint32_t r = 0; r <= rounds; ++r)
        for (int c = 0; c < 4; ++c) {
            uint32_t w = enc.rk[4 * (rounds - r) + c];
            if (r != 0 && r != rounds) {
                // Td(S(x)) is InvMixColumns of x: the S-boxes cancel.
                w = kT.td[0][kT.sbox[w >> 24]] ^ kT.td[1][kT.sbox[(w >> 16) & 255]] ^
                    kT.td[2][kT.sbox[(w >> 8) & 255]] ^ kT.td[3][kT.sbox[w & 255]];
            }
            schedule->rk[4 * r + c] = w;
        }
    for (uint32_t i = 4 * (rounds + 1); i < 60; ++i)
        schedule->rk[i] = 0;
    schedule->rounds = rounds;
    return RESULT_OK;
}

ResultCode AesSetKey(const uint8_t* key, AesKeySchedule* schedule, uint32_t bits, int decrypt) {
    return decrypt ? AesSetDecryptKey(key, bits, schedule) : AesSetEncryptKey(key, bits, schedule);
}

void AesEncryptBlock(const uint8_t* in, uint8_t* out, const AesKeySchedule* schedule) {
    const uint32_t* rk = schedule->rk;
    const uint32_t rounds = schedule->rounds;
    uint32_t s0 = LoadBe32(in) ^ rk[0], s1 = LoadBe32(in + 4) ^ rk[1];
    uint32_t s2 = LoadBe32(in + 8) ^ rk[2], s3 = LoadBe32(in + 12) ^ rk[3];
    for (uint32_t r = 1; r < rounds; ++r) {
        rk += 4;
        uint32_t t0 = kT.te[0][s0 >> 24] ^ kT.te[1][(s1 >> 16) & 255] ^ kT.te[2][(s2 >> 8) & 255] ^
                      kT.te[3][s3 & 255] ^ rk[0];
        uint32_t t1 = kT.te[0][s1 >> 24] ^ kT.te[1][(s2 >> 16) & 255] ^ kT.te[2][(s3 >> 8) & 255] ^
                      kT.te[3][s0 & 255] ^ rk[1];
        uint32_t t2 = kT.te[0][s2 >> 24] ^ kT.te[1][(s3 >> 16) & 255] ^ kT.te[2][(s0 >> 8) & 255] ^
                      kT.te[3][s1 & 255] ^ rk[2];
        uint32_t t3 = kT.te[0][s3 >> 24] ^ kT.te[1][(s0 >> 16) & 255] ^ kT.te[2][(s1 >> 8) & 255] ^
                      kT.te[3][s2 & 255] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    const uint8_t* S = kT.sbox;
    auto last = [S](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return ((uint32_t(S[a >> 24]) << 24) | (uint32_t(S[(b >> 16) & 255]) << 16) |
                (uint32_t(S[(c >> 8) & 255]) << 8) | S[d & 255]) ^
               k;
    };
    uint32_t o0 = last(s0, s1, s2, s3, rk[0]), o1 = last(s1, s2, s3, s0, rk[1]);
    uint32_t o2 = last(s2, s3, s0, s1, rk[2]), o3 = last(s3, s0, s1, s2, rk[3]);
    StoreBe32(out, o0);
    StoreBe32(out + 4, o1);
    StoreBe32(out + 8, o2);
    StoreBe32(out + 12, o3);
}

void AesDecryptBlock(const uint8_t* in, uint8_t* out, const AesKeySchedule* schedule) {
    const uint32_t* rk = schedule->rk;
    const uint32_t rounds = schedule->rounds;
    uint32_t s0 = LoadBe32(in) ^ rk[0], s1 = LoadBe32(in + 4) ^ rk[1];
    uint32_t s2 = LoadBe32(in + 8) ^ rk[2], s3 = LoadBe32(in + 12) ^ rk[3];
    for (uint32_t r = 1; r < rounds; ++r) {
        rk += 4;
        uint32_t t0 = kT.td[0][s0 >> 24] ^ kT.td[1][(s3 >> 16) & 255] ^ kT.td[2][(s2 >> 8) & 255] ^
                      kT.td[3][s1 & 255] ^ rk[0];
        uint32_t t1 = kT.td[0][s1 >> 24] ^ kT.td[1][(s0 >> 16) & 255] ^ kT.td[2][(s3 >> 8) & 255] ^
                      kT.td[3][s2 & 255] ^ rk[1];
        uint32_t t2 = kT.td[0][s2 >> 24] ^ kT.td[1][(s1 >> 16) & 255] ^ kT.td[2][(s0 >> 8) & 255] ^
                      kT.td[3][s3 & 255] ^ rk[2];
        uint32_t t3 = kT.td[0][s3 >> 24] ^ kT.td[1][(s2 >> 16) & 255] ^ kT.td[2][(s1 >> 8) & 255] ^
                      kT.td[3][s0 & 255] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    const uint8_t* S = kT.inv;
    auto last = [S](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return ((uint32_t(S[a >> 24]) << 24) | (uint32_t(S[(b >> 16) & 255]) << 16) |
                (uint32_t(S[(c >> 8) & 255]) << 8) | S[d & 255]) ^
               k;
    };
    uint32_t o0 = last(s0, s3, s2, s1, rk[0]), o1 = last(s1, s0, s3, s2, rk[1]);
    uint32_t o2 = last(s2, s1, s0, s3, rk[2]), o3 = last(s3, s2, s1, s0, rk[3]);
    StoreBe32(out, o0);
    StoreBe32(out + 4, o1);
    StoreBe32(out + 8, o2);
    StoreBe32(out + 12, o3);
}

void AesCryptBlock(uint8_t* out, const uint8_t* in, const AesKeySchedule* schedule, int decrypt) {
    if (decrypt)
        AesDecryptBlock(in, out, schedule);
    else
        AesEncryptBlock(in, out, schedule);
}

ResultCode AesModeCrypt(AesEngine engine, int cbc, int decrypt, uint8_t* out, const uint8_t* in,
                        uint32_t length, uint8_t* iv, const uint8_t* key, uint32_t bits) {
    if (!out || !in || !key || (cbc && !iv) || !ValidBits(bits)) return RESULT_INVALID_ARGUMENT;
    AesContext ctx;
    WipeOnExit<AesContext> wipeCtx(ctx);
    ResultCode rc = AesContextInit(&ctx, engine, key, bits, decrypt);
    if (rc != RESULT_OK) return rc;
    AesContextRun(&ctx, cbc, decrypt, in, length / 16, out, iv);
    return RESULT_OK;
}

ResultCode AesEcbEncrypt(uint8_t* out, const uint8_t* in, uint32_t length, const uint8_t* key,
                         uint32_t bits) {
    return AesModeCrypt(AES_ENGINE_AUTO, 0, 0, out, in, length, nullptr, key, bits);
}

ResultCode AesEcbDecrypt(uint8_t* out, const uint8_t* in, uint32_t length, const uint8_t* key,
                         uint32_t bits) {
    return AesModeCrypt(AES_ENGINE_AUTO, 0, 1, out, in, length, nullptr, key, bits);
}

ResultCode AesCbcEncrypt(uint8_t* out, const uint8_t* in, uint32_t length, uint8_t* iv,
                         const uint8_t* key, uint32_t bits) {
    return AesModeCrypt(AES_ENGINE_AUTO, 1, 0, out, in, length, iv, key, bits);
}

ResultCode AesCbcDecrypt(uint8_t* out, const uint8_t* in, uint32_t length, uint8_t* iv,
                         const uint8_t* key, uint32_t bits) {
    return AesModeCrypt(AES_ENGINE_AUTO, 1, 1, out, in, length, iv, key, bits);
}

ResultCode AesCbcMacCore(uint8_t* mac, const uint8_t* in, uint32_t length, const uint8_t* key,
                         int pad, uint32_t bits) {
    if (!mac || !key || (!in && length) || !ValidBits(bits)) return RESULT_INVALID_ARGUMENT;
    AesContext ctx;
    WipeOnExit<AesContext> wipeCtx(ctx);
    ResultCode rc = AesContextInit(&ctx, AES_ENGINE_AUTO, key, bits, 0);
    if (rc != RESULT_OK) return rc;
    // CBC encryption of one block with mac as the IV leaves E(mac ^ block)
    // in mac.
    uint8_t scratch[16];
    WipeOnExit<uint8_t[16]> wipeScratch(scratch);
    const uint32_t whole = length / 16;
    for (uint32_t b = 0; b < whole; ++b)
        AesContextRun(&ctx, 1, 0, in + 16 * b, 1, scratch, mac);
    if (pad) {
        const uint32_t r = length % 16;
        uint8_t last[16] = {};
        WipeOnExit<uint8_t[16]> wipeLast(last);
        if (r) std::memcpy(last, in + 16 * whole, r);
        last[r] = 0x80;
        AesContextRun(&ctx, 1, 0, last, 1, scratch, mac);
    }
    return RESULT_OK;
}

ResultCode AesCbcMac(uint8_t* mac, const uint8_t* in, uint32_t length, const uint8_t* key,
                     uint32_t bits, int mode) {
    if (!mac || !key || (!in && length) || !ValidBits(bits)) return RESULT_INVALID_ARGUMENT;
    if (mode == 0) return AesCbcMacCore(mac, in, length, key, 1, bits);
    if (mode == 2 && length % 16) return ResultCode(-1);
    // A partial last block gets the same 80 00 .. padding as mode 0; whole
    // blocks get none.
    return AesCbcMacCore(mac, in, length, key, length % 16 ? 1 : 0, bits);
}

ResultCode AesCrypt(uint32_t id, int cbc, int decrypt, const uint8_t* key, const uint8_t* iv,
                    const uint8_t* in, uint32_t length, uint8_t* out, uint32_t* outSize) {
    if (!key || !in || !out) return RESULT_INVALID_ARGUMENT;
    if (!outSize || length == 0 || length % 16) return RESULT_INVALID_ARGUMENT;
    uint32_t bits = id == 8 ? 128 : id == 16 ? 192 : id == 32 ? 256 : 0;
    if (!bits) return RESULT_INVALID_ARGUMENT;
    // The mode functions write the last chaining value back: give them a
    // copy, so that the caller's IV stays as it was.
    uint8_t chain[16] = {};
    WipeOnExit<uint8_t[16]> wipeChain(chain);
    if (iv) std::memcpy(chain, iv, 16);
    ResultCode rc = cbc ? (decrypt ? AesCbcDecrypt(out, in, length, chain, key, bits)
                                   : AesCbcEncrypt(out, in, length, chain, key, bits))
                        : (decrypt ? AesEcbDecrypt(out, in, length, key, bits)
                                   : AesEcbEncrypt(out, in, length, key, bits));
    if (rc != RESULT_OK) return rc;
    *outSize = length;
    return RESULT_OK;
}
