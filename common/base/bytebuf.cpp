// ByteBuf: a growable byte buffer with two zero bytes after its used bytes.
#include "common/base/core.h"

#include <cstdlib>
#include <cstring>

namespace {
const uint32_t kMaxStep = 4096;
const uint32_t kTail = 2; // zero bytes kept after the used bytes

bool AddFits(uint32_t a, uint32_t b) { return a <= 0xFFFFFFFFu - b; }

// Zeroes [from, from + n) of the block, never past its last byte.
void ZeroTail(ByteBuf* buf, uint32_t from, uint32_t n) {
    const uint32_t blockSize = buf->capacity + kTail;
    if (!buf->data || from >= blockSize) return;
    if (n > blockSize - from) n = blockSize - from;
    std::memset(buf->data + from, 0, n);
}
} // namespace

ResultCode ByteBufCreate(ByteBuf** out) {
    if (!out) return RESULT_INVALID_ARGUMENT;
    ByteBuf* buf = static_cast<ByteBuf*>(std::calloc(1, sizeof(ByteBuf)));
    if (!buf) return RESULT_OUT_OF_MEMORY;
    *out = buf;
    return RESULT_OK;
}

ResultCode ByteBufEnsure(ByteBuf** buf) {
    if (!buf) return RESULT_INVALID_ARGUMENT;
    if (*buf) return RESULT_OK;
    return ByteBufCreate(buf);
}

ResultCode ByteBufAppend(ByteBuf* buf, const void* src, uint32_t size) {
    if (!buf || (!src && size > 0)) return RESULT_INVALID_ARGUMENT;
    if (!AddFits(size, kTail)) return RESULT_OUT_OF_MEMORY;
    if (buf->capacity - buf->used < size + kTail) {
        // step = max(step, min(10 x size, 4096)); growth = max(step, size).
        const uint32_t wanted = size >= kMaxStep / 10 + 1 ? kMaxStep : size * 10;
        uint32_t step = buf->step;
        if (wanted > step) step = wanted;
        if (step > kMaxStep) step = kMaxStep;
        const uint32_t growth = step > size ? step : size;
        if (!AddFits(buf->capacity, growth) || !AddFits(buf->capacity + growth, kTail)) {
            return RESULT_OUT_OF_MEMORY;
        }
        const uint32_t newCapacity = buf->capacity + growth;
        uint8_t* block = static_cast<uint8_t*>(std::calloc(newCapacity + kTail, 1));
        if (!block) return RESULT_OUT_OF_MEMORY;
        if (buf->data) {
            std::memcpy(block, buf->data, buf->used);
            std::free(buf->data);
        }
        buf->data = block;
        buf->capacity = newCapacity;
        buf->step = step;
    }
    if (size) std::memcpy(buf->data + buf->used, src, size);
    buf->used += size;
    buf->data[buf->used] = 0;
    buf->data[buf->used + 1] = 0;
    buf->count += 1;
    return RESULT_OK;
}

ResultCode ByteBufRemoveAt(ByteBuf* buf, uint32_t offset, uint32_t size) {
    if (!buf || offset >= buf->used || size > buf->used - offset) return RESULT_INVALID_ARGUMENT;
    const uint32_t behind = buf->used - offset - size;
    std::memmove(buf->data + offset, buf->data + offset + size, behind);
    buf->used -= size;
    ZeroTail(buf, buf->used, size + kTail);
    if (buf->count) buf->count -= 1;
    return RESULT_OK;
}

ResultCode ByteBufTakeFront(ByteBuf* buf, void* dst, uint32_t size) {
    if (!buf) return RESULT_NULL_OBJECT;
    if (buf->count == 0) return RESULT_NOT_FOUND;
    // Taking more than is there would read and move past the used bytes.
    if (size > buf->used || (!dst && size > 0)) return RESULT_INVALID_ARGUMENT;
    if (size) {
        std::memcpy(dst, buf->data, size);
        std::memmove(buf->data, buf->data + size, buf->used - size);
        buf->used -= size;
        ZeroTail(buf, buf->used, size);
    }
    buf->count -= 1;
    return RESULT_OK;
}

ResultCode ByteBufRemoveRange(ByteBuf* buf, const void* at, uint32_t size) {
    if (!buf) return RESULT_NULL_OBJECT;
    if (buf->count == 0) return RESULT_NOT_FOUND;
    const uint8_t* p = static_cast<const uint8_t*>(at);
    if (!buf->data || !p || p < buf->data || p >= buf->data + buf->used) {
        return RESULT_INVALID_ARGUMENT;
    }
    return ByteBufRemoveAt(buf, static_cast<uint32_t>(p - buf->data), size);
}

ResultCode ByteBufClear(ByteBuf* buf) {
    if (!buf) return RESULT_INVALID_ARGUMENT;
    if (buf->data) std::memset(buf->data, 0, buf->used);
    buf->used = 0;
    buf->count = 0;
    return RESULT_OK;
}

uint8_t* ByteBufData(const ByteBuf* buf) { return buf ? buf->data : nullptr; }
uint32_t ByteBufLength(const ByteBuf* buf) { return buf ? buf->used : 0; }
uint32_t ByteBufCount(const ByteBuf* buf) { return buf ? buf->count : 0; }

void ByteBufDestroy(ByteBuf* buf) {
    if (!buf) return;
    std::free(buf->data);
    MemSecureZero(buf, sizeof(*buf));
    std::free(buf);
}

void ByteBufFree(ByteBuf** buf) {
    if (!buf) return;
    ByteBufDestroy(*buf);
    *buf = nullptr;
}
