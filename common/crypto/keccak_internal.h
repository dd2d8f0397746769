// Private to the crypto module: the rounds of Keccak-f[1600] over a lane
// type, shared by the generic build of the permutation and the builds for
// SSE2, which keccak.cpp chooses at run time.
//
// Everything here has internal linkage: each file that includes it compiles
// it for its own instruction set, and no copy built for SSE2 may stand in for
// the generic one at link time.
#pragma once

#include <cstdint>

#if defined(__i386__) && defined(__SSE2__)
#include <immintrin.h>
#endif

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

#if defined(__i386__) && defined(__SSE2__)
// On 32-bit x86 a general register holds half a lane, so every 64-bit xor,
// and-not and rotate of the scalar form costs two to four instructions. An
// SSE2 register holds a whole lane: one instruction each for xor and and-not,
// three for a rotate. The lane type below gives the round macro those
// instructions.
struct SseLane {
    __m128i v;
};
struct SseNot { // ~x, waiting for the & that makes it one and-not
    __m128i v;
};
#define KT_SSE_INLINE inline __attribute__((always_inline))
KT_SSE_INLINE SseLane operator^(SseLane a, SseLane b) { return {_mm_xor_si128(a.v, b.v)}; }
KT_SSE_INLINE SseNot operator~(SseLane a) { return {a.v}; }
KT_SSE_INLINE SseLane operator&(SseNot a, SseLane b) { return {_mm_andnot_si128(a.v, b.v)}; }
KT_SSE_INLINE SseLane Rol(SseLane x, unsigned n) {
    return {_mm_or_si128(_mm_slli_epi64(x.v, int(n)), _mm_srli_epi64(x.v, int(64 - n)))};
}
KT_SSE_INLINE SseLane LoadLane(const uint64_t* p, SseLane*) {
    return {_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))};
}
KT_SSE_INLINE void StoreLane(uint64_t* p, SseLane v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v.v);
}
#endif

inline __attribute__((always_inline)) uint64_t LoadLane(const uint64_t* p, uint64_t*) { return *p; }
inline __attribute__((always_inline)) void StoreLane(uint64_t* p, uint64_t v) { *p = v; }

// The 24 rounds over lanes of type Lane (uint64_t, or an SSE register on
// 32-bit x86), instantiated by each form of the permutation.
template <class Lane> inline __attribute__((always_inline)) void Permute(uint64_t s[25]) {
    Lane* const kind = nullptr;
    Lane aba = LoadLane(s + 0, kind), abe = LoadLane(s + 1, kind), abi = LoadLane(s + 2, kind),
         abo = LoadLane(s + 3, kind), abu = LoadLane(s + 4, kind), aga = LoadLane(s + 5, kind),
         age = LoadLane(s + 6, kind), agi = LoadLane(s + 7, kind), ago = LoadLane(s + 8, kind),
         agu = LoadLane(s + 9, kind), aka = LoadLane(s + 10, kind), ake = LoadLane(s + 11, kind),
         aki = LoadLane(s + 12, kind), ako = LoadLane(s + 13, kind), aku = LoadLane(s + 14, kind),
         ama = LoadLane(s + 15, kind), ame = LoadLane(s + 16, kind), ami = LoadLane(s + 17, kind),
         amo = LoadLane(s + 18, kind), amu = LoadLane(s + 19, kind), asa = LoadLane(s + 20, kind),
         ase = LoadLane(s + 21, kind), asi = LoadLane(s + 22, kind), aso = LoadLane(s + 23, kind),
         asu = LoadLane(s + 24, kind);
    Lane eba, ebe, ebi, ebo, ebu, ega, ege, egi, ego, egu, eka, eke, eki, eko, eku, ema, eme, emi,
        emo, emu, esa, ese, esi, eso, esu;
    Lane b0, b1, b2, b3, b4, c0, c1, c2, c3, c4, d0, d1, d2, d3, d4;
    for (int round = 0; round < 24; round += 2) {
        KECCAK_ROUND(a, e, LoadLane(&kRoundConstants[round], kind));
        KECCAK_ROUND(e, a, LoadLane(&kRoundConstants[round + 1], kind));
    }
    StoreLane(s + 0, aba);
    StoreLane(s + 1, abe);
    StoreLane(s + 2, abi);
    StoreLane(s + 3, abo);
    StoreLane(s + 4, abu);
    StoreLane(s + 5, aga);
    StoreLane(s + 6, age);
    StoreLane(s + 7, agi);
    StoreLane(s + 8, ago);
    StoreLane(s + 9, agu);
    StoreLane(s + 10, aka);
    StoreLane(s + 11, ake);
    StoreLane(s + 12, aki);
    StoreLane(s + 13, ako);
    StoreLane(s + 14, aku);
    StoreLane(s + 15, ama);
    StoreLane(s + 16, ame);
    StoreLane(s + 17, ami);
    StoreLane(s + 18, amo);
    StoreLane(s + 19, amu);
    StoreLane(s + 20, asa);
    StoreLane(s + 21, ase);
    StoreLane(s + 22, asi);
    StoreLane(s + 23, aso);
    StoreLane(s + 24, asu);
}

} // namespace

// The forms of the permutation this build has (null where it has none), for
// the choice at run time and for tests that compare them.
struct KeccakForms {
    void (*generic)(uint64_t s[25]);
    void (*bmi)(uint64_t s[25]);  // x86-64 with BMI1 and BMI2
    void (*sse2)(uint64_t s[25]); // 32-bit x86 with SSE2
};
KeccakForms KeccakAvailableForms();

// Defined in keccak_sse2.cpp, which is built for SSE2.
void KeccakPermuteSse2(uint64_t s[25]);
