// RC4: the standard key schedule and keystream.
#include <cstring>

#include "common/base/core.h"
#include "common/crypto/cipher.h"
#include "common/crypto/cipher_internal.h"

using namespace cipher_detail;

ResultCode Rc4SetKey(Rc4State* state, const uint8_t* key, uint32_t keyLength) {
    if (!state || !key || keyLength == 0 || keyLength > 256) return RESULT_INVALID_ARGUMENT;
    state->i = state->j = 0;
    for (uint32_t k = 0; k < 256; ++k)
        state->s[k] = k;
    uint32_t j = 0;
    for (uint32_t k = 0; k < 256; ++k) {
        j = (j + state->s[k] + key[k % keyLength]) & 255;
        uint32_t t = state->s[k];
        state->s[k] = state->s[j];
        state->s[j] = t;
    }
    return RESULT_OK;
}

ResultCode Rc4Process(Rc4State* state, uint8_t* buffer, uint32_t length) {
    if (!state || (!buffer && length)) return RESULT_INVALID_ARGUMENT;
    uint32_t i = state->i & 255, j = state->j & 255;
    uint32_t* s = state->s;
    for (uint32_t n = 0; n < length; ++n) {
        i = (i + 1) & 255;
        uint32_t si = s[i] & 255;
        j = (j + si) & 255;
        uint32_t sj = s[j] & 255;
        s[i] = sj;
        s[j] = si;
        buffer[n] ^= uint8_t(s[(si + sj) & 255]);
    }
    state->i = i;
    state->j = j;
    return RESULT_OK;
}

ResultCode Rc4Crypt(const uint8_t* key, uint32_t keyLength, const uint8_t* in, uint32_t length,
                    uint8_t* out) {
    if (!key || keyLength == 0 || keyLength > 256 || !in || length == 0 || !out)
        return RESULT_INVALID_ARGUMENT;
    std::memmove(out, in, length);
    Rc4State state;
    WipeOnExit<Rc4State> wipeState(state);
    Rc4SetKey(&state, key, keyLength);
    Rc4Process(&state, out, length);
    return RESULT_OK;
}
