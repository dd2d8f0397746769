// Keccak-f[1600] and the sponge's absorb and squeeze (FIPS 202).
#include "common/crypto/sha3.h"

#include <cstring>

#include "common/crypto/keccak_internal.h"

namespace {

inline uint64_t LoadLe64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

void PermuteGeneric(uint64_t s[25]) { Permute<uint64_t>(s); }

#if defined(__x86_64__)
// x86-64 with BMI1 and BMI2: and-not and three-operand rotates.
__attribute__((target("bmi,bmi2"))) void PermuteBmi(uint64_t s[25]) { Permute<uint64_t>(s); }
#endif

} // namespace

KeccakForms KeccakAvailableForms() {
    KeccakForms forms = {PermuteGeneric, nullptr, nullptr};
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
#endif
#if defined(__x86_64__)
    if (__builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2")) forms.bmi = PermuteBmi;
#elif defined(__i386__)
    if (__builtin_cpu_supports("sse2")) forms.sse2 = KeccakPermuteSse2;
#endif
    return forms;
}

namespace {

// The fastest form this processor runs. On 32-bit x86 a general register
// holds half a lane, and the SSE2 form is far ahead.
void (*ChoosePermute())(uint64_t s[25]) {
    const KeccakForms forms = KeccakAvailableForms();
    if (forms.sse2) return forms.sse2;
    if (forms.bmi) return forms.bmi;
    return forms.generic;
}

} // namespace

void KeccakF1600(uint64_t s[25]) {
    static void (*const permute)(uint64_t s[25]) = ChoosePermute();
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
