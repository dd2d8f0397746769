// AES through AES-NI. This file alone is built with -maes -msse4.1 (see
// CMakeLists.txt); it includes no library header with inline code, so that
// no function the rest of the program shares is compiled for these
// instructions. Key expansion takes SubWord from AESKEYGENASSIST, so that
// no step looks up a table with key bytes.
#include "common/crypto/aes_ni.h"

#if defined(__AES__) && defined(__SSE4_1__)

#include <immintrin.h>

// The Windows ABI promises 4-byte stack alignment on 32-bit x86: realign on
// entry so that spilled vectors are aligned.
#if defined(__i386__)
#define KT_ALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define KT_ALIGN_STACK
#endif

namespace {

inline uint32_t LoadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// SubWord of a word whose first byte is the low byte: AESKEYGENASSIST puts
// SubWord of its second lane into its first lane.
inline uint32_t SubWord(uint32_t w) {
    __m128i v = _mm_set1_epi32(int(w));
    return uint32_t(_mm_cvtsi128_si32(_mm_aeskeygenassist_si128(v, 0)));
}

template <int Rounds> struct Keys {
    __m128i k[Rounds + 1];
    explicit Keys(const uint8_t* bytes) {
        for (int r = 0; r <= Rounds; ++r)
            k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * r));
    }
    ~Keys() {
        for (int r = 0; r <= Rounds; ++r)
            k[r] = _mm_setzero_si128();
        // The compiler may drop stores to a dying object; keep them.
        __asm__ __volatile__("" : : "r"(k) : "memory");
    }
};

template <int Rounds> inline __m128i Encrypt1(const Keys<Rounds>& ks, __m128i x) {
    x = _mm_xor_si128(x, ks.k[0]);
    for (int r = 1; r < Rounds; ++r)
        x = _mm_aesenc_si128(x, ks.k[r]);
    return _mm_aesenclast_si128(x, ks.k[Rounds]);
}

template <int Rounds> inline __m128i Decrypt1(const Keys<Rounds>& ks, __m128i x) {
    x = _mm_xor_si128(x, ks.k[0]);
    for (int r = 1; r < Rounds; ++r)
        x = _mm_aesdec_si128(x, ks.k[r]);
    return _mm_aesdeclast_si128(x, ks.k[Rounds]);
}

// Four independent blocks at once keep the AES unit busy.
template <int Rounds, bool Decrypt>
inline void Crypt4(const Keys<Rounds>& ks, __m128i& a, __m128i& b, __m128i& c, __m128i& d) {
    a = _mm_xor_si128(a, ks.k[0]);
    b = _mm_xor_si128(b, ks.k[0]);
    c = _mm_xor_si128(c, ks.k[0]);
    d = _mm_xor_si128(d, ks.k[0]);
    for (int r = 1; r < Rounds; ++r) {
        if (Decrypt) {
            a = _mm_aesdec_si128(a, ks.k[r]);
            b = _mm_aesdec_si128(b, ks.k[r]);
            c = _mm_aesdec_si128(c, ks.k[r]);
            d = _mm_aesdec_si128(d, ks.k[r]);
        } else {
            a = _mm_aesenc_si128(a, ks.k[r]);
            b = _mm_aesenc_si128(b, ks.k[r]);
            c = _mm_aesenc_si128(c, ks.k[r]);
            d = _mm_aesenc_si128(d, ks.k[r]);
        }
    }
    if (Decrypt) {
        a = _mm_aesdeclast_si128(a, ks.k[Rounds]);
        b = _mm_aesdeclast_si128(b, ks.k[Rounds]);
        c = _mm_aesdeclast_si128(c, ks.k[Rounds]);
        d = _mm_aesdeclast_si128(d, ks.k[Rounds]);
    } else {
        a = _mm_aesenclast_si128(a, ks.k[Rounds]);
        b = _mm_aesenclast_si128(b, ks.k[Rounds]);
        c = _mm_aesenclast_si128(c, ks.k[Rounds]);
        d = _mm_aesenclast_si128(d, ks.k[Rounds]);
    }
}

inline __m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

template <int Rounds, bool Decrypt>
void Ecb(const uint8_t* keys, const uint8_t* in, uint32_t blocks, uint8_t* out) {
    Keys<Rounds> ks(keys);
    uint32_t b = 0;
    for (; b + 4 <= blocks; b += 4) {
        __m128i x0 = Load(in + 16 * b), x1 = Load(in + 16 * b + 16), x2 = Load(in + 16 * b + 32),
                x3 = Load(in + 16 * b + 48);
        Crypt4<Rounds, Decrypt>(ks, x0, x1, x2, x3);
        Store(out + 16 * b, x0);
        Store(out + 16 * b + 16, x1);
        Store(out + 16 * b + 32, x2);
        Store(out + 16 * b + 48, x3);
    }
    for (; b < blocks; ++b) {
        __m128i x = Load(in + 16 * b);
        Store(out + 16 * b, Decrypt ? Decrypt1(ks, x) : Encrypt1(ks, x));
    }
}

template <int Rounds>
void CbcEncrypt(const uint8_t* keys, uint8_t* iv, const uint8_t* in, uint32_t blocks,
                uint8_t* out) {
    Keys<Rounds> ks(keys);
    __m128i chain = Load(iv);
    for (uint32_t b = 0; b < blocks; ++b) {
        // The plaintext meets the first round key off the chain's critical
        // path, so only one XOR waits for the previous block.
        __m128i x = _mm_xor_si128(chain, _mm_xor_si128(Load(in + 16 * b), ks.k[0]));
        for (int r = 1; r < Rounds; ++r)
            x = _mm_aesenc_si128(x, ks.k[r]);
        chain = _mm_aesenclast_si128(x, ks.k[Rounds]);
        Store(out + 16 * b, chain);
    }
    Store(iv, chain);
}

template <int Rounds>
void CbcDecrypt(const uint8_t* keys, uint8_t* iv, const uint8_t* in, uint32_t blocks,
                uint8_t* out) {
    Keys<Rounds> ks(keys);
    __m128i chain = Load(iv);
    uint32_t b = 0;
    // Every input block of a group is loaded before any output is stored, so
    // out may be the input buffer.
    for (; b + 4 <= blocks; b += 4) {
        __m128i c0 = Load(in + 16 * b), c1 = Load(in + 16 * b + 16), c2 = Load(in + 16 * b + 32),
                c3 = Load(in + 16 * b + 48);
        __m128i x0 = c0, x1 = c1, x2 = c2, x3 = c3;
        Crypt4<Rounds, true>(ks, x0, x1, x2, x3);
        Store(out + 16 * b, _mm_xor_si128(x0, chain));
        Store(out + 16 * b + 16, _mm_xor_si128(x1, c0));
        Store(out + 16 * b + 32, _mm_xor_si128(x2, c1));
        Store(out + 16 * b + 48, _mm_xor_si128(x3, c2));
        chain = c3;
    }
    for (; b < blocks; ++b) {
        __m128i c = Load(in + 16 * b);
        Store(out + 16 * b, _mm_xor_si128(Decrypt1(ks, c), chain));
        chain = c;
    }
    Store(iv, chain);
}

} // namespace

int AesNiCompiled() { return 1; }

KT_ALIGN_STACK void AesNiExpandKey(const uint8_t* key, uint32_t bits, uint8_t* encKeys,
                                   uint8_t* decKeys) {
    const uint32_t nk = bits / 32, rounds = nk + 6, total = 4 * (rounds + 1);
    uint32_t w[60];
    for (uint32_t i = 0; i < nk; ++i)
        w[i] = LoadLe32(key + 4 * i);
    uint32_t rcon = 1;
    for (uint32_t i = nk; i < total; ++i) {
        uint32_t t = w[i - 1];
        if (i % nk == 0) {
            // RotWord moves the first byte last, a right rotation here.
            t = SubWord((t >> 8) | (t << 24)) ^ rcon;
            rcon = (rcon << 1) ^ ((rcon >> 7) * 0x11B);
        } else if (nk > 6 && i % nk == 4) {
            t = SubWord(t);
        }
        w[i] = w[i - nk] ^ t;
    }
    for (uint32_t i = 0; i < total; ++i)
        StoreLe32(encKeys + 4 * i, w[i]);
    if (decKeys) {
        // The equivalent inverse cipher: round keys in reverse order, the
        // inner ones through InvMixColumns.
        Store(decKeys, Load(encKeys + 16 * rounds));
        for (uint32_t r = 1; r < rounds; ++r)
            Store(decKeys + 16 * r, _mm_aesimc_si128(Load(encKeys + 16 * (rounds - r))));
        Store(decKeys + 16 * rounds, Load(encKeys));
    }
    for (uint32_t i = 0; i < total; ++i)
        w[i] = 0;
    __asm__ __volatile__("" : : "r"(w) : "memory");
}

KT_ALIGN_STACK void AesNiEcbEncrypt(const uint8_t* encKeys, uint32_t rounds, const uint8_t* in,
                                    uint32_t blocks, uint8_t* out) {
    switch (rounds) {
    case 10:
        Ecb<10, false>(encKeys, in, blocks, out);
        break;
    case 12:
        Ecb<12, false>(encKeys, in, blocks, out);
        break;
    default:
        Ecb<14, false>(encKeys, in, blocks, out);
        break;
    }
}

KT_ALIGN_STACK void AesNiEcbDecrypt(const uint8_t* decKeys, uint32_t rounds, const uint8_t* in,
                                    uint32_t blocks, uint8_t* out) {
    switch (rounds) {
    case 10:
        Ecb<10, true>(decKeys, in, blocks, out);
        break;
    case 12:
        Ecb<12, true>(decKeys, in, blocks, out);
        break;
    default:
        Ecb<14, true>(decKeys, in, blocks, out);
        break;
    }
}

KT_ALIGN_STACK void AesNiCbcEncrypt(const uint8_t* encKeys, uint32_t rounds, uint8_t* iv,
                                    const uint8_t* in, uint32_t blocks, uint8_t* out) {
    switch (rounds) {
    case 10:
        CbcEncrypt<10>(encKeys, iv, in, blocks, out);
        break;
    case 12:
        CbcEncrypt<12>(encKeys, iv, in, blocks, out);
        break;
    default:
        CbcEncrypt<14>(encKeys, iv, in, blocks, out);
        break;
    }
}

KT_ALIGN_STACK void AesNiCbcDecrypt(const uint8_t* decKeys, uint32_t rounds, uint8_t* iv,
                                    const uint8_t* in, uint32_t blocks, uint8_t* out) {
    switch (rounds) {
    case 10:
        CbcDecrypt<10>(decKeys, iv, in, blocks, out);
        break;
    case 12:
        CbcDecrypt<12>(decKeys, iv, in, blocks, out);
        break;
    default:
        CbcDecrypt<14>(decKeys, iv, in, blocks, out);
        break;
    }
}

#else // no AES-NI in this build: AesNiAvailable() is 0, so nothing calls these.

int AesNiCompiled() { return 0; }
void AesNiExpandKey(const uint8_t*, uint32_t, uint8_t*, uint8_t*) {}
void AesNiEcbEncrypt(const uint8_t*, uint32_t, const uint8_t*, uint32_t, uint8_t*) {}
void AesNiEcbDecrypt(const uint8_t*, uint32_t, const uint8_t*, uint32_t, uint8_t*) {}
void AesNiCbcEncrypt(const uint8_t*, uint32_t, uint8_t*, const uint8_t*, uint32_t, uint8_t*) {}
void AesNiCbcDecrypt(const uint8_t*, uint32_t, uint8_t*, const uint8_t*, uint32_t, uint8_t*) {}

#endif
