// SM4 (GB/T 32907), ECB and CBC.
//
// The round function T = L(S-box) is taken from four 1 KiB tables that
// combine the byte S-box with the linear transform L, computed at compile
// time from the S-box and L's rotations; the key schedule uses the S-box and
// L' directly. CBC encryption is serial block by block, so the speed of a
// single block is what counts.
#include <cstring>

#include "common/base/core.h"
#include "common/crypto/block_cores.h"
#include "common/crypto/cipher_internal.h"

using namespace cipher_detail;

namespace {

constexpr uint8_t kSbox[256] = {
    0xD6, 0x90, 0xE9, 0xFE, 0xCC, 0xE1, 0x3D, 0xB7, 0x16, 0xB6, 0x14, 0xC2, 0x28, 0xFB, 0x2C, 0x05,
    0x2B, 0x67, 0x9A, 0x76, 0x2A, 0xBE, 0x04, 0xC3, 0xAA, 0x44, 0x13, 0x26, 0x49, 0x86, 0x06, 0x99,
    0x9C, 0x42, 0x50, 0xF4, 0x91, 0xEF, 0x98, 0x7A, 0x33, 0x54, 0x0B, 0x43, 0xED, 0xCF, 0xAC, 0x62,
    0xE4, 0xB3, 0x1C, 0xA9, 0xC9, 0x08, 0xE8, 0x95, 0x80, 0xDF, 0x94, 0xFA, 0x75, 0x8F, 0x3F, 0xA6,
    0x47, 0x07, 0xA7, 0xFC, 0xF3, 0x73, 0x17, 0xBA, 0x83, 0x59, 0x3C, 0x19, 0xE6, 0x85, 0x4F, 0xA8,
    0x68, 0x6B, 0x81, 0xB2, 0x71, 0x64, 0xDA, 0x8B, 0xF8, 0xEB, 0x0F, 0x4B, 0x70, 0x56, 0x9D, 0x35,
    0x1E, 0x24, 0x0E, 0x5E, 0x63, 0x58, 0xD1, 0xA2, 0x25, 0x22, 0x7C, 0x3B, 0x01, 0x21, 0x78, 0x87,
    0xD4, 0x00, 0x46, 0x57, 0x9F, 0xD3, 0x27, 0x52, 0x4C, 0x36, 0x02, 0xE7, 0xA0, 0xC4, 0xC8, 0x9E,
    0xEA, 0xBF, 0x8A, 0xD2, 0x40, 0xC7, 0x38, 0xB5, 0xA3, 0xF7, 0xF2, 0xCE, 0xF9, 0x61, 0x15, 0xA1,
    0xE0, 0xAE, 0x5D, 0xA4, 0x9B, 0x34, 0x1A, 0x55, 0xAD, 0x93, 0x32, 0x30, 0xF5, 0x8C, 0xB1, 0xE3,
    0x1D, 0xF6, 0xE2, 0x2E, 0x82, 0x66, 0xCA, 0x60, 0xC0, 0x29, 0x23, 0xAB, 0x0D, 0x53, 0x4E, 0x6F,
    0xD5, 0xDB, 0x37, 0x45, 0xDE, 0xFD, 0x8E, 0x2F, 0x03, 0xFF, 0x6A, 0x72, 0x6D, 0x6C, 0x5B, 0x51,
    0x8D, 0x1B, 0xAF, 0x92, 0xBB, 0xDD, 0xBC, 0x7F, 0x11, 0xD9, 0x5C, 0x41, 0x1F, 0x10, 0x5A, 0xD8,
    0x0A, 0xC1, 0x31, 0x88, 0xA5, 0xCD, 0x7B, 0xBD, 0x2D, 0x74, 0xD0, 0x12, 0xB8, 0xE5, 0xB4, 0xB0,
    0x89, 0x69, 0x97, 0x4A, 0x0C, 0x96, 0x77, 0x7E, 0x65, 0xB9, 0xF1, 0x09, 0xC5, 0x6E, 0xC6, 0x84,
    0x18, 0xF0, 0x7D, 0xEC, 0x3A, 0xDC, 0x4D, 0x20, 0x79, 0xEE, 0x5F, 0x3E, 0xD7, 0xCB, 0x39, 0x48,
};

static_assert(IsPermutation(kSbox), "SM4 S-box");

constexpr uint32_t kFk[4] = {0xA3B1BAC6, 0x56AA3350, 0x677D9197, 0xB27022DC};

constexpr uint32_t RotlC(uint32_t v, unsigned n) { return (v << n) | (v >> (32 - n)); }

struct Sm4Tables {
    uint32_t ck[32];
    uint32_t t[4][256]; // t[k][x] = L(S(x) placed at byte k, the first byte highest)
};

constexpr Sm4Tables MakeTables() {
    Sm4Tables s{};
    for (int i = 0; i < 32; ++i) {
        uint32_t v = 0;
        for (int j = 0; j < 4; ++j)
            v = (v << 8) | uint32_t(((4 * i + j) * 7) & 255);
        s.ck[i] = v;
    }
    for (int k = 0; k < 4; ++k)
        for (int x = 0; x < 256; ++x) {
            uint32_t b = uint32_t(kSbox[x]) << (24 - 8 * k);
            s.t[k][x] = b ^ RotlC(b, 2) ^ RotlC(b, 10) ^ RotlC(b, 18) ^ RotlC(b, 24);
        }
    return s;
}
constexpr Sm4Tables kT = MakeTables();

inline uint32_t Tau(uint32_t a) {
    return (uint32_t(kSbox[a >> 24]) << 24) | (uint32_t(kSbox[(a >> 16) & 255]) << 16) |
           (uint32_t(kSbox[(a >> 8) & 255]) << 8) | kSbox[a & 255];
}

inline uint32_t T(uint32_t a) {
    return kT.t[0][a >> 24] ^ kT.t[1][(a >> 16) & 255] ^ kT.t[2][(a >> 8) & 255] ^ kT.t[3][a & 255];
}

// One block on four big-endian words, in place; the output is the last four
// state words in reverse order.
inline void Sm4Words(const uint32_t* rk, uint32_t& w0, uint32_t& w1, uint32_t& w2, uint32_t& w3) {
    uint32_t x0 = w0, x1 = w1, x2 = w2, x3 = w3;
#pragma GCC unroll 8
    for (int i = 0; i < 32; i += 4) {
        x0 ^= T(x1 ^ x2 ^ x3 ^ rk[i]);
        x1 ^= T(x2 ^ x3 ^ x0 ^ rk[i + 1]);
        x2 ^= T(x3 ^ x0 ^ x1 ^ rk[i + 2]);
        x3 ^= T(x0 ^ x1 ^ x2 ^ rk[i + 3]);
    }
    w0 = x3;
    w1 = x2;
    w2 = x1;
    w3 = x0;
}

struct Sm4Chain {
    uint32_t w[4];
};

} // namespace

void Sm4SetKey(const uint8_t* key, int decrypt, uint32_t* roundKeys) {
    uint32_t k[36];
    for (int i = 0; i < 4; ++i)
        k[i] = LoadBe32(key + 4 * i) ^ kFk[i];
    for (int i = 0; i < 32; ++i) {
        uint32_t b = Tau(k[i + 1] ^ k[i + 2] ^ k[i + 3] ^ kT.ck[i]);
        k[i + 4] = k[i] ^ b ^ Rotl32(b, 13) ^ Rotl32(b, 23);
    }
    for (int i = 0; i < 32; ++i)
        roundKeys[i] = k[4 + (decrypt ? 31 - i : i)];
    MemSecureZero(k, sizeof(k));
}

ResultCode Sm4Crypt(int cbc, int decrypt, const uint8_t* key, const uint8_t* iv, const uint8_t* in,
                    uint32_t length, uint8_t* out, uint32_t* outSize) {
    if (!key || !in || !out || !outSize) return RESULT_INVALID_ARGUMENT;
    if (length == 0 || length % 16) return RESULT_INVALID_ARGUMENT;
    uint32_t rk[32];
    WipeOnExit<uint32_t[32]> wipeRk(rk);
    Sm4SetKey(key, decrypt, rk);
    Sm4Chain chain = {};
    WipeOnExit<Sm4Chain> wipeChain(chain);
    if (iv)
        for (int i = 0; i < 4; ++i)
            chain.w[i] = LoadBe32(iv + 4 * i);
    const uint32_t blocks = length / 16;

    if (!decrypt) {
        uint32_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
        if (cbc) {
            c0 = chain.w[0];
            c1 = chain.w[1];
            c2 = chain.w[2];
            c3 = chain.w[3];
        }
        for (uint32_t b = 0; b < blocks; ++b) {
            const uint8_t* x = in + 16 * b;
            uint32_t w0 = LoadBe32(x), w1 = LoadBe32(x + 4), w2 = LoadBe32(x + 8),
                     w3 = LoadBe32(x + 12);
            if (cbc) {
                w0 ^= c0;
                w1 ^= c1;
                w2 ^= c2;
                w3 ^= c3;
            }
            Sm4Words(rk, w0, w1, w2, w3);
            uint8_t* y = out + 16 * b;
            StoreBe32(y, w0);
            StoreBe32(y + 4, w1);
            StoreBe32(y + 8, w2);
            StoreBe32(y + 12, w3);
            c0 = w0;
            c1 = w1;
            c2 = w2;
            c3 = w3;
        }
    } else {
        // From the last block to the first: the previous input block is
        // still intact when out is the input buffer.
        for (uint32_t b = blocks; b-- > 0;) {
            const uint8_t* x = in + 16 * b;
            uint32_t w0 = LoadBe32(x), w1 = LoadBe32(x + 4), w2 = LoadBe32(x + 8),
                     w3 = LoadBe32(x + 12);
            Sm4Words(rk, w0, w1, w2, w3);
            if (cbc) {
                if (b) {
                    const uint8_t* p = x - 16;
                    w0 ^= LoadBe32(p);
                    w1 ^= LoadBe32(p + 4);
                    w2 ^= LoadBe32(p + 8);
                    w3 ^= LoadBe32(p + 12);
                } else {
                    w0 ^= chain.w[0];
                    w1 ^= chain.w[1];
                    w2 ^= chain.w[2];
                    w3 ^= chain.w[3];
                }
            }
            uint8_t* y = out + 16 * b;
            StoreBe32(y, w0);
            StoreBe32(y + 4, w1);
            StoreBe32(y + 8, w2);
            StoreBe32(y + 12, w3);
        }
    }
    *outSize = length;
    return RESULT_OK;
}
