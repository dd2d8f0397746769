// Random fill over the random pool.
#include <cstring>

#include "common/base/core.h"
#include "common/crypto/padding.h"
#include "common/crypto/random_internal.h"

namespace {

// The pool's interfaces take int lengths.
constexpr uint32_t kMaxPart = 0x7FFFFFFFu;
// Redraws of one zero byte before a fill gives up: a working pool yields 64
// zeros in a row with probability 2^-512.
constexpr int kMaxRedraws = 64;

void StoreBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

} // namespace

ResultCode RandomGetBytes(uint8_t* output, uint32_t length) {
    if (!output || length == 0) return RESULT_INVALID_ARGUMENT;
    std::memset(output, 0, length);
    const uint32_t first = length > kMaxPart ? kMaxPart : length;
    if (RandGlobalBytes(output, int(first)) &&
        (length == first || RandGlobalBytes(output + first, int(length - first)))) {
        return RESULT_OK;
    }
    // An unseeded pool still produces output. A caller who ignores the result
    // must not be left holding bytes that look random but are guessable.
    MemSecureZero(output, length);
    return RESULT_RANDOM_FAILED;
}

ResultCode RandomGetBytesSeeded(uint8_t* output, uint32_t length) {
    if (!output || length == 0) return RESULT_INVALID_ARGUMENT;
    std::memset(output, 0, length);
    // Tick count, process id and thread id big-endian, four zero bytes and 32
    // bytes from the pool (whose result does not matter: the seed is mixed in
    // without credit).
    uint8_t seed[48] = {};
    StoreBe32(seed, RandOsTickCount());
    StoreBe32(seed + 4, RandOsProcessId());
    StoreBe32(seed + 8, RandOsThreadId());
    RandGlobalBytes(seed + 16, 32);
    RandGlobalSeed(seed, sizeof(seed));
    MemSecureZero(seed, sizeof(seed));
    return RandomGetBytes(output, length);
}

ResultCode RandomSeedBuffer(const uint8_t* bytes, uint32_t length) {
    if (!bytes || length == 0) return RESULT_INVALID_ARGUMENT;
    const uint32_t first = length > kMaxPart ? kMaxPart : length;
    RandGlobalSeed(bytes, int(first));
    if (length > first) RandGlobalSeed(bytes + first, int(length - first));
    return RESULT_OK;
}

ResultCode RandomFill(uint8_t* output, uint32_t length) {
    if (length == 0) return RESULT_OK;
    if (!output) return RESULT_INVALID_ARGUMENT;
    return RandomGetBytesSeeded(output, length);
}

ResultCode RandomFillNonZero(uint8_t* output, uint32_t length) {
    if (length == 0) return RESULT_OK;
    if (!output) return RESULT_INVALID_ARGUMENT;
    ResultCode rc = RandomGetBytesSeeded(output, length);
    if (rc != RESULT_OK) return rc;
    for (uint32_t i = 0; i < length && rc == RESULT_OK; ++i) {
        for (int tries = 0; output[i] == 0 && rc == RESULT_OK; ++tries) {
            rc = tries == kMaxRedraws ? RESULT_RANDOM_FAILED : RandomGetBytes(output + i, 1);
        }
    }
    // As RandomGetBytes: no half-drawn output after a failure.
    if (rc != RESULT_OK) MemSecureZero(output, length);
    return rc;
}

ResultCode RandomPermutation(uint8_t* output, uint8_t n) {
    if (!output || n == 0) return RESULT_OK;
    uint8_t stir[16];
    ResultCode rc = RandomGetBytesSeeded(stir, sizeof(stir));
    if (rc == RESULT_OK) rc = RandomSeedBuffer(stir, sizeof(stir));
    MemSecureZero(stir, sizeof(stir));
    if (rc != RESULT_OK) return rc;
    for (uint32_t i = 0; i < n; ++i)
        output[i] = uint8_t(i + 1);
    for (int i = n - 1; i >= 0; --i) {
        uint8_t b = 0;
        rc = RandomGetBytes(&b, 1);
        if (rc != RESULT_OK) return rc;
        const int j = b % (i + 1);
        if (j != i) {
            const uint8_t t = output[i];
            output[i] = output[j];
            output[j] = t;
        }
    }
    return RESULT_OK;
}
