// Keccak-f[1600] and the sponge's absorb and squeeze (FIPS 202).
#include "common/crypto/sha3.h"

#include <cstring>

namespace {

const uint64_t kRoundConstants[24] = {
    0x0000000000000001ull, 0x0000000000008082ull, 0x800000000000808aull, 0x8000000080008000ull,
    0x000000000000808bull, 0x0000000080000001ull, 0x8000000080008081ull, 0x8000000000008009ull,
    0x000000000000008aull, 0x0000000000000088ull, 0x0000000080008009ull, 0x000000008000000aull,
    0x000000008000808bull, 0x800000000000008bull, 0x8000000000008089ull, 0x8000000000008003ull,
    0x8000000000008002ull, 0x8000000000000080ull, 0x000000000000800aull, 0x800000008000000aull,
    0x8000000080008081ull, 0x8000000000008080ull, 0x0000000080000001ull, 0x8000000080008008ull,
};

inline uint64_t Rol(uint64_t x, unsigned n) { return (x << n) | (x >> (64 - n)); }

inline uint64_t LoadLe64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// One round from the lanes named A.. into the lanes named E.. (row b, g, k,
// m, s for y = 0..4; column a, e, i, o, u for x = 0..4): theta, rho and pi
// fused into the five rotated inputs of each output row, then chi and iota.
#define KECCAK_ROUND(A, E, rc)                                                                     \
    do {                                                                                           \
        c0 = A##ba ^ A##ga ^ A##ka ^ A##ma ^ A##sa;                                                \
        c1 = A##be ^ A##ge ^ A##ke ^ A##me ^ A##se;                                                \
        c2 = A##bi ^ A##gi ^ A##ki ^ A##mi ^ A##si;                                                \
        c3 = A##bo ^ A##go ^ A##ko ^ A##mo ^ A##so;                                                \
        c4 = A##bu ^ A##gu ^ A##ku ^ A##mu ^ A##su;                                                \
        d0 = c4 ^ Rol(c1, 1);                                                                      \
        d1 = c0 ^ Rol(c2, 1);                                                                      \
        d2 = c1 ^ Rol(c3, 1);                                                                      \
        d3 = c2 ^ Rol(c4, 1);                                                                      \
        d4 = c3 ^ Rol(c0, 1);                                                                      \
        b0 = A##ba ^ d0;                                                                           \
        b1 = Rol(A##ge ^ d1, 44);                                                                  \
        b2 = Rol(A##ki ^ d2, 43);                                                                  \
        b3 = Rol(A##mo ^ d3, 21);                                                                  \
        b4 = Rol(A##su ^ d4, 14);                                                                  \
        E##ba = b0 ^ (~b1 & b2) ^ (rc);                                                            \
        E##be = b1 ^ (~b2 & b3);                                                                   \
        E##bi = b2 ^ (~b3 & b4);                                                                   \
        E##bo = b3 ^ (~b4 & b0);                                                                   \
        E##bu = b4 ^ (~b0 & b1);                                                                   \
        b0 = Rol(A##bo ^ d3, 28);                                                                  \
        b1 = Rol(A##gu ^ d4, 20);                                                                  \
        b2 = Rol(A##ka ^ d0, 3);                                                                   \
        b3 = Rol(A##me ^ d1, 45);                                                                  \
        b4 = Rol(A##si ^ d2, 61);                                                                  \
        E##ga = b0 ^ (~b1 & b2);                                                                   \
        E##ge = b1 ^ (~b2 & b3);                                                                   \
        E##gi = b2 ^ (~b3 & b4);                                                                   \
        E##go = b3 ^ (~b4 & b0);                                                                   \
        E##gu = b4 ^ (~b0 & b1);                                                                   \
        b0 = Rol(A##be ^ d1, 1);                                                                   \
        b1 = Rol(A##gi ^ d2, 6);                                                                   \
        b2 = Rol(A##ko ^ d3, 25);                                                                  \
        b3 = Rol(A##mu ^ d4, 8);                                                                   \
        b4 = Rol(A##sa ^ d0, 18);                                                                  \
        E##ka = b0 ^ (~b1 & b2);                                                                   \
        E##ke = b1 ^ (~b2 & b3);                                                                   \
        E##ki = b2 ^ (~b3 & b4);                                                                   \
        E##ko = b3 ^ (~b4 & b0);                                                                   \
        E##ku = b4 ^ (~b0 & b1);                                                                   \
        b0 = Rol(A##bu ^ d4, 27);                                                                  \
        b1 = Rol(A##ga ^ d0, 36);                                                                  \
        b2 = Rol(A##ke ^ d1, 10);                                                                  \
        b3 = Rol(A##mi ^ d2, 15);                                                                  \
        b4 = Rol(A##so ^ d3, 56);                                                                  \
        E##ma = b0 ^ (~b1 & b2);                                                                   \
        E##me = b1 ^ (~b2 & b3);                                                                   \
        E##mi = b2 ^ (~b3 & b4);                                                                   \
        E##mo = b3 ^ (~b4 & b0);                                                                   \
        E##mu = b4 ^ (~b0 & b1);                                                                   \
        b0 = Rol(A##bi ^ d2, 62);                                                                  \
        b1 = Rol(A##go ^ d3, 55);                                                                  \
        b2 = Rol(A##ku ^ d4, 39);                                                                  \
        b3 = Rol(A##ma ^ d0, 41);                                                                  \
        b4 = Rol(A##se ^ d1, 2);                                                                   \
        E##sa = b0 ^ (~b1 & b2);                                                                   \
        E##se = b1 ^ (~b2 & b3);                                                                   \
        E##si = b2 ^ (~b3 & b4);                                                                   \
        E##so = b3 ^ (~b4 & b0);                                                                   \
        E##su = b4 ^ (~b0 & b1);                                                                   \
    } while (0)

// The 24 rounds, instantiated below for any processor and, on x86-64, for
// processors with BMI1 and BMI2 (and-not and three-operand rotates). On
// 32-bit x86 the BMI forms of the split 64-bit rotates are slower, so that
// build keeps the generic form.
inline __attribute__((always_inline)) void Permute(uint64_t s[25]) {
    uint64_t aba = s[0], abe = s[1], abi = s[2], abo = s[3], abu = s[4], aga = s[5], age = s[6],
             agi = s[7], ago = s[8], agu = s[9], aka = s[10], ake = s[11], aki = s[12], ako = s[13],
             aku = s[14], ama = s[15], ame = s[16], ami = s[17], amo = s[18], amu = s[19],
             asa = s[20], ase = s[21], asi = s[22], aso = s[23], asu = s[24];
    uint64_t eba, ebe, ebi, ebo, ebu, ega, ege, egi, ego, egu, eka, eke, eki, eko, eku, ema, eme,
        emi, emo, emu, esa, ese, esi, eso, esu;
    uint64_t b0, b1, b2, b3, b4, c0, c1, c2, c3, c4, d0, d1, d2, d3, d4;
    for (int round = 0; round < 24; round += 2) {
        KECCAK_ROUND(a, e, kRoundConstants[round]);
        KECCAK_ROUND(e, a, kRoundConstants[round + 1]);
    }
    s[0] = aba;
    s[1] = abe;
    s[2] = abi;
    s[3] = abo;
    s[4] = abu;
    s[5] = aga;
    s[6] = age;
    s[7] = agi;
    s[8] = ago;
    s[9] = agu;
    s[10] = aka;
    s[11] = ake;
    s[12] = aki;
    s[13] = ako;
    s[14] = aku;
    s[15] = ama;
    s[16] = ame;
    s[17] = ami;
    s[18] = amo;
    s[19] = amu;
    s[20] = asa;
    s[21] = ase;
    s[22] = asi;
    s[23] = aso;
    s[24] = asu;
}

void PermuteGeneric(uint64_t s[25]) { Permute(s); }

#if defined(__x86_64__)
__attribute__((target("bmi,bmi2"))) void PermuteBmi(uint64_t s[25]) { Permute(s); }
#endif

typedef void (*PermuteFn)(uint64_t s[25]);

PermuteFn ChoosePermute() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2")) return PermuteBmi;
#endif
    return PermuteGeneric;
}

} // namespace

void KeccakF1600(uint64_t s[25]) {
    static const PermuteFn permute = ChoosePermute();
    permute(s);
}

size_t KeccakAbsorb(uint64_t state[25], const uint8_t* data, size_t length, size_t rate) {
    const size_t words = rate / 8;
    const size_t tail = rate % 8;
    while (length >= rate) {
        for (size_t i = 0; i < words; ++i)
            state[i] ^= LoadLe64(data + 8 * i);
        if (tail) {
            // Rates that are not whole lanes: the last bytes go in one by one.
            uint8_t lane[8] = {};
            std::memcpy(lane, data + 8 * words, tail);
            state[words] ^= LoadLe64(lane);
        }
        KeccakF1600(state);
        data += rate;
        length -= rate;
    }
    return length;
}

void KeccakSqueeze(uint64_t state[25], uint8_t* out, size_t length, size_t rate) {
    while (length != 0) {
        const size_t n = length < rate ? length : rate;
        for (size_t i = 0; i < n; ++i)
            out[i] = uint8_t(state[i / 8] >> (8 * (i % 8)));
        out += n;
        length -= n;
        if (length != 0) KeccakF1600(state);
    }
}
