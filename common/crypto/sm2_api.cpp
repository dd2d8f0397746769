// The flat SM2 API: keys, Z, raw signatures, encryption in both ciphertext
// orders and the streaming encryptor.
#include <cstring>

#include "common/base/byte_reader.h"
#include "common/base/core.h"
#include "common/crypto/digest.h"
#include "common/crypto/ec_internal.h"
#include "common/crypto/sm2.h"
#include "common/crypto/sm2_internal.h"

namespace {

constexpr uint32_t kW = 32;
constexpr uint32_t kC1 = 2 * kW;
constexpr uint32_t kC3 = SM3_DIGEST_SIZE;

// The size-query rule for outputs computed in place: 1 when out can take
// needed bytes, else 0 with *rc set (0 for a query without a buffer).
int SizeFits(const uint8_t* out, uint32_t* outLength, uint32_t needed, ResultCode* rc) {
    const uint32_t capacity = *outLength;
    *outLength = needed;
    if (!out) {
        *rc = RESULT_OK;
        return 0;
    }
    if (capacity < needed) {
        *rc = RESULT_BUFFER_TOO_SMALL;
        return 0;
    }
    *outLength = capacity;
    return 1;
}

// A copy of a C1||C2||C3 ciphertext in the native order C1||C3||C2, or null.
uint8_t* NativeCopy(const uint8_t* cipher, uint32_t size) {
    void* block = nullptr;
    if (MemAlloc(&block, nullptr, size) != RESULT_OK) return nullptr;
    uint8_t* copy = static_cast<uint8_t*>(block);
    const uint32_t l = size - SM2_CIPHER_OVERHEAD;
    std::memcpy(copy, cipher, kC1);
    std::memcpy(copy + kC1, cipher + kC1 + l, kC3);
    std::memcpy(copy + kC1 + kC3, cipher + kC1, l);
    return copy;
}

ResultCode DecryptNativeCopy(const uint8_t* d, const uint8_t* cipher, uint32_t size, uint8_t* out,
                             uint32_t* outLength) {
    uint8_t* copy = NativeCopy(cipher, size);
    if (!copy) return RESULT_OUT_OF_MEMORY;
    const ResultCode rc = Sm2DecryptWithScalar(d, copy, size, out, outLength);
    MemFree(&copy);
    return rc;
}

// The checks and size query shared by both decryptions: 1 to go on, else 0
// with *rc set.
int DecryptPrologue(const uint8_t* d, const uint8_t* cipher, uint32_t size, uint8_t* out,
                    uint32_t* outLength, ResultCode* rc) {
    if (!d || !cipher || size < SM2_CIPHER_OVERHEAD || !outLength) {
        *rc = RESULT_INVALID_ARGUMENT;
        return 0;
    }
    return SizeFits(out, outLength, size - SM2_CIPHER_OVERHEAD, rc);
}

} // namespace

ResultCode Sm2GenerateKeyPair(uint8_t* d, uint8_t* x, uint8_t* y) {
    if (!d || !x || !y) return RESULT_INVALID_ARGUMENT;
    EcKeyObject key(EcKeyCreate(KEY_SM2));
    if (!key) return RESULT_OUT_OF_MEMORY;
    uint8_t xy[2 * kW];
    const ResultCode rc = EcKeyGenerate(key.get(), d, xy);
    if (rc == RESULT_OK) EcSplitXY(xy, kW, x, y);
    return rc;
}

ResultCode Sm2PublicFromPrivate(const uint8_t* d, uint8_t* x, uint8_t* y) {
    if (!d || !x || !y) return RESULT_INVALID_ARGUMENT;
    EcKeyObject key(EcKeyCreate(KEY_SM2));
    if (!key) return RESULT_OUT_OF_MEMORY;
    uint8_t xy[2 * kW];
    const ResultCode rc = EcKeyPublicFromPrivate(key.get(), d, xy);
    if (rc == RESULT_OK) EcSplitXY(xy, kW, x, y);
    return rc;
}

ResultCode Sm2ComputeZ(const char* id, const uint8_t* x, const uint8_t* y, uint8_t* z) {
    if (!x || !y || !z) return RESULT_INVALID_ARGUMENT;
    uint8_t xy[2 * kW];
    EcJoinXY(x, y, kW, xy);
    return Sm2ComputeZFromPoint(id, xy, z);
}

ResultCode Sm2SignDigestRaw(const uint8_t* d, const uint8_t* digest, uint8_t* r, uint8_t* s) {
    if (!d || !digest || !r || !s) return RESULT_INVALID_ARGUMENT;
    uint8_t rs[2 * kW];
    const ResultCode rc = EcSignDigestWithScalar(KEY_SM2, d, digest, rs);
    if (rc == RESULT_OK) EcSplitXY(rs, kW, r, s);
    return rc;
}

ResultCode Sm2VerifyDigestRaw(const uint8_t* x, const uint8_t* y, const uint8_t* digest,
                              const uint8_t* r, const uint8_t* s) {
    if (!x || !y || !digest || !r || !s) return RESULT_INVALID_ARGUMENT;
    EcKeyObject key(EcKeyCreate(KEY_SM2));
    if (!key) return RESULT_OUT_OF_MEMORY;
    uint8_t xy[2 * kW], rs[2 * kW];
    EcJoinXY(x, y, kW, xy);
    EcJoinXY(r, s, kW, rs);
    return EccVerifyDigest(key.get(), xy, digest, rs);
}

ResultCode Sm2SignMessage(const uint8_t* d, const void* data, uint32_t size, uint8_t* signature,
                          uint32_t* sigLength) {
    if (!d || !data || size == 0 || !signature || !sigLength) return RESULT_INVALID_ARGUMENT;
    EcKeyObject key(EcKeyCreate(KEY_SM2));
    if (!key) return RESULT_OUT_OF_MEMORY;
    ResultCode rc = EcKeySetPrivate(key.get(), d, 1);
    if (rc == RESULT_OK) rc = EcKeySignData(key.get(), HASH_SM3, data, size, signature);
    if (rc == RESULT_OK) *sigLength = 2 * kW;
    return rc;
}

// ---------------------------------------------------------------------------
// Encryption and decryption

ResultCode Sm2Encrypt(const uint8_t* x, const uint8_t* y, const void* msg, uint32_t size,
                      uint8_t* out, uint32_t* outLength) {
    return Sm2EncryptOrdered(x, y, msg, size, out, outLength, SM2_ORDER_C1C3C2);
}

ResultCode Sm2EncryptOrdered(const uint8_t* x, const uint8_t* y, const void* msg, uint32_t size,
                             uint8_t* out, uint32_t* outLength, uint32_t order) {
    if ((order != SM2_ORDER_C1C2C3 && order != SM2_ORDER_C1C3C2) || !x || !y || !msg || size == 0 ||
        !outLength)
        return RESULT_INVALID_ARGUMENT;
    uint32_t needed = 0;
    if (!SizeAdd<uint32_t>(size, SM2_CIPHER_OVERHEAD, &needed)) return RESULT_INVALID_ARGUMENT;
    ResultCode rc = RESULT_OK;
    if (!SizeFits(out, outLength, needed, &rc)) return rc;
    uint8_t xy[2 * kW];
    EcJoinXY(x, y, kW, xy);
    rc = Sm2EncryptWithPoint(xy, static_cast<const uint8_t*>(msg), size, out, outLength);
    if (rc != RESULT_OK) return rc;
    if (*outLength != needed) return RESULT_BAD_DATA;
    if (order == SM2_ORDER_C1C2C3) {
        uint8_t c3[kC3];
        std::memcpy(c3, out + kC1, kC3);
        std::memmove(out + kC1, out + kC1 + kC3, size);
        std::memcpy(out + kC1 + size, c3, kC3);
    }
    return RESULT_OK;
}

ResultCode Sm2DecryptOrdered(const uint8_t* d, const uint8_t* cipher, uint32_t size, uint8_t* out,
                             uint32_t* outLength, uint32_t order) {
    if (order != SM2_ORDER_C1C2C3 && order != SM2_ORDER_C1C3C2) return RESULT_INVALID_ARGUMENT;
    ResultCode rc = RESULT_OK;
    if (!DecryptPrologue(d, cipher, size, out, outLength, &rc)) return rc;
    if (order == SM2_ORDER_C1C3C2) return Sm2DecryptWithScalar(d, cipher, size, out, outLength);
    return DecryptNativeCopy(d, cipher, size, out, outLength);
}

ResultCode Sm2DecryptAnyOrder(const uint8_t* d, const uint8_t* cipher, uint32_t size, uint8_t* out,
                              uint32_t* outLength) {
    ResultCode rc = RESULT_OK;
    if (!DecryptPrologue(d, cipher, size, out, outLength, &rc)) return rc;
    const uint32_t capacity = *outLength;
    rc = Sm2DecryptWithScalar(d, cipher, size, out, outLength);
    if (rc == RESULT_OK) return rc;
    *outLength = capacity;
    return DecryptNativeCopy(d, cipher, size, out, outLength);
}

// ---------------------------------------------------------------------------
// Streaming encryption

ResultCode Sm2EncryptStreamUpdate(Sm2EncryptStreamState* state, int last, const uint8_t* x,
                                  const uint8_t* y, const void* in, uint32_t size, uint8_t* out,
                                  uint32_t* outLength) {
    if (!state || !outLength) return RESULT_INVALID_ARGUMENT;
    const int started = state->started != 0;
    uint32_t needed = 0;
    if (last) {
        if (size != 0 && !in) return RESULT_INVALID_ARGUMENT;
        if (!SizeAdd<uint32_t>(size, started ? kC3 : SM2_CIPHER_OVERHEAD, &needed))
            return RESULT_INVALID_ARGUMENT;
    } else {
        // Whole 64-byte chunks keep the key stream aligned with one-shot
        // encryption's 32-byte KDF blocks.
        if (!in || size % 64 != 0) return RESULT_INVALID_ARGUMENT;
        if (!SizeAdd<uint32_t>(size, started ? 0 : kC1, &needed)) return RESULT_INVALID_ARGUMENT;
    }
    if (!started && (!x || !y)) return RESULT_INVALID_ARGUMENT;
    ResultCode rc = RESULT_OK;
    if (!SizeFits(out, outLength, needed, &rc)) return rc;
    *outLength = 0;
    uint32_t written = 0;
    if (!started) {
        uint8_t shared[2 * kW];
        rc = Sm2MakeC1(x, y, out, shared);
        if (rc != RESULT_OK) {
            MemSecureZero(state, sizeof(*state));
            return rc;
        }
        std::memcpy(state->x2, shared, kW);
        std::memcpy(state->y2, shared + kW, kW);
        MemSecureZero(shared, sizeof(shared));
        state->started = 1;
        Sm3Init(&state->sm3);
        Sm3Update(&state->sm3, state->x2, kW);
        written = kC1;
    }
    if (size > 0) {
        // The key stream goes straight into the output and is XORed there.
        uint8_t z[2 * kW];
        std::memcpy(z, state->x2, kW);
        std::memcpy(z + kW, state->y2, kW);
        const int ok = Sm2Kdf(out + written, size, &state->kdfCounter, z, sizeof(z));
        MemSecureZero(z, sizeof(z));
        if (!ok) {
            MemSecureZero(out, needed);
            MemSecureZero(state, sizeof(*state));
            return RESULT_KDF_FAILED;
        }
        Sm3Update(&state->sm3, in, size);
        MemXor(in, out + written, size);
        written += size;
    }
    if (last) {
        Sm3Update(&state->sm3, state->y2, kW);
        Sm3Final(&state->sm3, out + written);
        written += kC3;
        MemSecureZero(state, sizeof(*state));
    }
    *outLength = written;
    return RESULT_OK;
}

ResultCode Sm2EncryptStream(const uint8_t* x, const uint8_t* y, int last,
                            Sm2EncryptStreamState* state, const void* in, uint32_t size,
                            uint8_t* out, uint32_t* outLength) {
    return Sm2EncryptStreamUpdate(state, last, x, y, in, size, out, outLength);
}
