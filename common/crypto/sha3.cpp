// SHA-3 and Keccak contexts over the Keccak-f[1600] sponge.
#include "common/crypto/sha3.h"

#include <cstring>

#include <openssl/crypto.h>

// The 200 state bytes are exported and imported as the lanes lie in memory,
// which is FIPS 202's state string only on a little-endian machine.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "lanes must be little-endian in memory");

namespace {

// Adds 8 x size to the 128-bit bit count.
void AddBits(Sha3Context* ctx, uint32_t size) {
    uint64_t low = (uint64_t(ctx->bitCount[1]) << 32 | ctx->bitCount[0]);
    const uint64_t add = uint64_t(size) << 3;
    const uint64_t sum = low + add;
    ctx->bitCount[0] = uint32_t(sum);
    ctx->bitCount[1] = uint32_t(sum >> 32);
    if (sum < low) {
        // Carry into the upper 64 bits.
        if (++ctx->bitCount[2] == 0) ++ctx->bitCount[3];
    }
}

} // namespace

uint8_t Sha3RateBytes(uint32_t digestSize) {
    return digestSize < 100 ? uint8_t(200 - 2 * digestSize) : 0;
}

int Sha3Init(Sha3Context* ctx, uint32_t digestSize, uint8_t padByte) {
    // Below 16 the rate would not fit the buffer; from 100 there is no rate.
    if (digestSize < 16 || digestSize >= 100) return 0;
    std::memset(ctx, 0, sizeof(*ctx));
    ctx->rate = 200 - 2 * digestSize;
    ctx->digestSize = digestSize;
    ctx->padByte = padByte;
    return 1;
}

int Sha3Update(Sha3Context* ctx, const void* data, uint32_t size) {
    if (size == 0) return 1;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    AddBits(ctx, size);
    const uint32_t rate = ctx->rate;
    if (ctx->pending != 0) {
        const uint32_t room = rate - ctx->pending;
        if (size < room) {
            std::memcpy(ctx->buffer + ctx->pending, p, size);
            ctx->pending += size;
            return 1;
        }
        std::memcpy(ctx->buffer + ctx->pending, p, room);
        KeccakAbsorb(ctx->state, ctx->buffer, rate, rate);
        ctx->pending = 0;
        p += room;
        size -= room;
    }
    if (size >= rate) {
        const size_t left = KeccakAbsorb(ctx->state, p, size, rate);
        p += size - left;
        size = uint32_t(left);
    }
    if (size != 0) std::memcpy(ctx->buffer, p, size);
    ctx->pending = size;
    return 1;
}

int Sha3Final(Sha3Context* ctx, uint8_t* digest) {
    const uint32_t rate = ctx->rate;
    std::memset(ctx->buffer + ctx->pending, 0, rate - ctx->pending);
    ctx->buffer[ctx->pending] = ctx->padByte;
    ctx->buffer[rate - 1] |= 0x80;
    KeccakAbsorb(ctx->state, ctx->buffer, rate, rate);
    KeccakSqueeze(ctx->state, digest, ctx->digestSize, rate);
    ctx->pending = 0;
    OPENSSL_cleanse(ctx->buffer, sizeof(ctx->buffer));
    return 1;
}

int Sha3ExportState(Sha3Context* ctx, uint8_t* out, uint32_t* count) {
    if (ctx->pending != 0) return 0;
    if (out) std::memcpy(out, ctx->state, SHA3_STATE_SIZE);
    // bits / 8 mod 2^32: the low 35 bits of the count.
    if (count) *count = (ctx->bitCount[0] >> 3) | (ctx->bitCount[1] << 29);
    Sha3Init(ctx, ctx->digestSize, ctx->padByte);
    return 1;
}

void Sha3ImportState(Sha3Context* ctx, const uint8_t state[200], uint32_t count) {
    std::memset(ctx->buffer, 0, sizeof(ctx->buffer));
    ctx->pending = 0;
    const uint64_t bits = uint64_t(count) << 3;
    ctx->bitCount[0] = uint32_t(bits);
    ctx->bitCount[1] = uint32_t(bits >> 32);
    ctx->bitCount[2] = 0;
    ctx->bitCount[3] = 0;
    std::memcpy(ctx->state, state, SHA3_STATE_SIZE);
}
