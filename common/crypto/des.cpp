// DES (FIPS 46-3) and triple DES EDE (SP 800-67), ECB and CBC.
//
// The cipher follows the standard's tables. The S-boxes and the P
// permutation are folded into eight 64-entry tables at compile time and the
// expansion E is taken from rotations of R; IP, IP^-1, PC-1 and PC-2 are
// applied bit by bit from their tables. Bit 1 of the standard is the most
// significant bit of a block read big-endian.
#include <cstring>

#include "common/base/core.h"
#include "common/crypto/block_cores.h"
#include "common/crypto/cipher_internal.h"

using namespace cipher_detail;

namespace {

constexpr uint8_t kIp[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                             62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                             57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                             61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr uint8_t kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                              10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                              63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                              14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr uint8_t kPc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// S1 to S8, each four rows of sixteen.
constexpr uint8_t kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11},
};

// A typo in the tables would still give a cipher, just not DES: check what
// the standard guarantees (every S-box row a permutation of 0-15, every
// permutation table without repeats) before anything runs.
constexpr bool SBoxRowsArePermutations() {
    for (int box = 0; box < 8; ++box)
        for (int row = 0; row < 4; ++row) {
            unsigned seen = 0;
            for (int col = 0; col < 16; ++col)
                seen |= 1u << kS[box][row * 16 + col];
            if (seen != 0xFFFFu) return false;
        }
    return true;
}
template <size_t N> constexpr bool NoRepeats(const uint8_t (&table)[N], int limit) {
    uint64_t seen = 0;
    for (size_t i = 0; i < N; ++i) {
        if (table[i] < 1 || table[i] > limit) return false;
        uint64_t bit = uint64_t(1) << (table[i] - 1);
        if (seen & bit) return false;
        seen |= bit;
    }
    return true;
}
static_assert(SBoxRowsArePermutations(), "DES S-box rows");
static_assert(NoRepeats(kIp, 64) && NoRepeats(kPc1, 64) && NoRepeats(kPc2, 56) && NoRepeats(kP, 32),
              "DES permutation tables");

// Output bit j (1 = most significant of outBits) is input bit table[j-1]
// (1 = most significant of inBits).
constexpr uint64_t Permute(uint64_t in, const uint8_t* table, int outBits, int inBits) {
    uint64_t out = 0;
    for (int j = 0; j < outBits; ++j)
        out = (out << 1) | ((in >> (inBits - table[j])) & 1);
    return out;
}

struct FinalPermutation {
    uint8_t t[64];
};
constexpr FinalPermutation MakeFinalPermutation() {
    FinalPermutation fp{};
    for (int j = 0; j < 64; ++j)
        fp.t[kIp[j] - 1] = uint8_t(j + 1);
    return fp;
}
constexpr FinalPermutation kFp = MakeFinalPermutation();

// kSp[i][x]: P applied to the output of S-box i+1 for the 6-bit input x,
// placed at that box's four bits.
struct SpTables {
    uint32_t t[8][64];
};
constexpr SpTables MakeSpTables() {
    SpTables sp{};
    for (int box = 0; box < 8; ++box)
        for (int x = 0; x < 64; ++x) {
            int row = ((x >> 4) & 2) | (x & 1);
            int col = (x >> 1) & 15;
            uint64_t s = uint64_t(kS[box][row * 16 + col]) << (28 - 4 * box);
            sp.t[box][x] = uint32_t(Permute(s, kP, 32, 32));
        }
    return sp;
}
constexpr SpTables kSp = MakeSpTables();

inline uint32_t Feistel(uint32_t r, uint64_t roundKey) {
    uint32_t f = 0;
    for (int box = 0; box < 8; ++box) {
        // E's group for box i is bits 4i..4i+5 of R (bit 0 meaning bit 32):
        // rotate them to the top and take six.
        uint32_t group = Rotl32(r, unsigned(4 * box + 31) & 31) >> 26;
        f ^= kSp.t[box][group ^ uint32_t((roundKey >> (42 - 6 * box)) & 63)];
    }
    return f;
}

uint64_t DesBlock(const DesRoundKeys* ks, int decrypt, uint64_t block) {
    uint64_t v = Permute(block, kIp, 64, 64);
    uint32_t l = uint32_t(v >> 32), r = uint32_t(v);
    for (int round = 0; round < 16; ++round) {
        uint32_t t = l ^ Feistel(r, ks->k[decrypt ? 15 - round : round]);
        l = r;
        r = t;
    }
    // The last round does not swap: the pre-output is R16 L16.
    return Permute((uint64_t(r) << 32) | l, kFp.t, 64, 64);
}

void DesEcbPass(const DesRoundKeys* ks, int decrypt, const uint8_t* in, uint32_t blocks,
                uint8_t* out) {
    for (uint32_t b = 0; b < blocks; ++b)
        StoreBe64(out + 8 * b, DesBlock(ks, decrypt, LoadBe64(in + 8 * b)));
}

// The three schedules of a call; single DES uses only k1.
struct DesKeys {
    DesRoundKeys k1, k2, k3;
    int triple;
};

uint64_t DesKeysEncrypt(const DesKeys& keys, uint64_t x) {
    x = DesBlock(&keys.k1, 0, x);
    if (keys.triple) {
        x = DesBlock(&keys.k2, 1, x);
        x = DesBlock(&keys.k3, 0, x);
    }
    return x;
}
uint64_t DesKeysDecrypt(const DesKeys& keys, uint64_t x) {
    if (keys.triple) {
        x = DesBlock(&keys.k3, 1, x);
        x = DesBlock(&keys.k2, 0, x);
    }
    return DesBlock(&keys.k1, 1, x);
}

ResultCode DesEcbWithShortKey(int decrypt, const uint8_t* key, uint32_t keyLength,
                              const uint8_t* in, uint32_t length, uint8_t* out) {
    if (!key || keyLength == 0 || !in || !out) return RESULT_INVALID_ARGUMENT;
    uint8_t k[8] = {};
    std::memcpy(k, key, keyLength < 8 ? keyLength : 8);
    DesRoundKeys ks;
    WipeOnExit<DesRoundKeys> wipeKs(ks);
    DesKeySchedule(k, &ks);
    MemSecureZero(k, sizeof(k));
    uint32_t whole = length / 8;
    DesEcbPass(&ks, decrypt, in, whole, out);
    if (length % 8) {
        uint8_t last[8] = {};
        std::memcpy(last, in + 8 * whole, length % 8);
        StoreBe64(out + 8 * whole, DesBlock(&ks, decrypt, LoadBe64(last)));
        MemSecureZero(last, sizeof(last));
    }
    return RESULT_OK;
}

} // namespace

void DesKeySchedule(const uint8_t* key, DesRoundKeys* rounds) {
    uint64_t cd = Permute(LoadBe64(key), kPc1, 56, 64);
    uint32_t c = uint32_t(cd >> 28) & 0x0FFFFFFF, d = uint32_t(cd) & 0x0FFFFFFF;
    for (int i = 0; i < 16; ++i) {
        unsigned s = kShifts[i];
        c = ((c << s) | (c >> (28 - s))) & 0x0FFFFFFF;
        d = ((d << s) | (d >> (28 - s))) & 0x0FFFFFFF;
        rounds->k[i] = Permute((uint64_t(c) << 28) | d, kPc2, 48, 56);
    }
}

ResultCode DesEncrypt(const uint8_t* key, uint32_t keyLength, const uint8_t* in, uint32_t length,
                      uint8_t* out) {
    return DesEcbWithShortKey(0, key, keyLength, in, length, out);
}

ResultCode DesDecrypt(const uint8_t* key, uint32_t keyLength, const uint8_t* in, uint32_t length,
                      uint8_t* out) {
    return DesEcbWithShortKey(1, key, keyLength, in, length, out);
}

ResultCode DesCrypt(uint32_t id, int cbc, int decrypt, const uint8_t* key, const uint8_t* iv,
                    const uint8_t* in, uint32_t length, uint8_t* out, uint32_t* outSize) {
    // The service checks all of this before it calls; the core checks again
    // so that a direct caller gets a refusal rather than a stray read.
    if (id != 1 && id != 2 && id != 4) return RESULT_INVALID_ARGUMENT;
    if (!key || !in || !out || !outSize || length == 0 || length % 8)
        return RESULT_INVALID_ARGUMENT;

    DesKeys keys;
    WipeOnExit<DesKeys> wipeKeys(keys);
    keys.triple = id != 1;
    DesKeySchedule(key, &keys.k1);
    if (keys.triple) {
        DesKeySchedule(key + 8, &keys.k2);
        DesKeySchedule(id == 4 ? key + 16 : key, &keys.k3);
    }
    uint64_t chain = iv ? LoadBe64(iv) : 0;
    WipeOnExit<uint64_t> wipeChain(chain);
    const uint32_t blocks = length / 8;

    if (!cbc) {
        // Each stage runs over every block before the next stage starts.
        if (!keys.triple) {
            DesEcbPass(&keys.k1, decrypt, in, blocks, out);
        } else if (!decrypt) {
            DesEcbPass(&keys.k1, 0, in, blocks, out);
            DesEcbPass(&keys.k2, 1, out, blocks, out);
            DesEcbPass(&keys.k3, 0, out, blocks, out);
        } else {
            DesEcbPass(&keys.k3, 1, in, blocks, out);
            DesEcbPass(&keys.k2, 0, out, blocks, out);
            DesEcbPass(&keys.k1, 1, out, blocks, out);
        }
    } else if (!decrypt) {
        for (uint32_t b = 0; b < blocks; ++b) {
            chain = DesKeysEncrypt(keys, chain ^ LoadBe64(in + 8 * b));
            StoreBe64(out + 8 * b, chain);
        }
    } else {
        // From the last block to the first: the previous input block is
        // still intact when out is the input buffer.
        for (uint32_t b = blocks; b-- > 0;) {
            uint64_t y = DesKeysDecrypt(keys, LoadBe64(in + 8 * b));
            uint64_t previous = b ? LoadBe64(in + 8 * (b - 1)) : chain;
            StoreBe64(out + 8 * b, y ^ previous);
        }
    }
    *outSize = length;
    return RESULT_OK;
}
