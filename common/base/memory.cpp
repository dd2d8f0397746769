// Memory helpers, heap blocks and the size-query copy-out helpers.
#include "common/base/core.h"

#include <cstdlib>
#include <cstring>

ResultCode MemAlloc(void** out, const void* src, uint32_t size) {
    if (!out) return RESULT_INVALID_ARGUMENT;
    // calloc(0) may legally return null; a block of at least one byte keeps
    // "null means failure" true.
    void* block = std::calloc(size ? size : 1, 1);
    if (!block) {
        *out = nullptr;
        return RESULT_OUT_OF_MEMORY;
    }
    if (src && size) std::memcpy(block, src, size);
    *out = block;
    return RESULT_OK;
}

void MemFree(void** ptr) {
    if (!ptr || !*ptr) return;
    std::free(*ptr);
    *ptr = nullptr;
}

ResultCode MemGrowScratch(void** block, uint32_t* size, uint32_t needed) {
    if (!block || !size || needed == 0) return RESULT_INVALID_ARGUMENT;
    if (*block && *size >= needed) return RESULT_OK;
    // Contents are never kept: a fresh zeroed block replaces the old one.
    void* fresh = std::calloc(needed, 1);
    if (!fresh) return RESULT_OUT_OF_MEMORY;
    std::free(*block);
    *block = fresh;
    *size = needed;
    return RESULT_OK;
}

ResultCode MemCopyBounded(void* dst, uint32_t dstSize, const void* src, uint32_t srcSize) {
    if (srcSize == 0) return RESULT_OK;
    if (!dst) return RESULT_INVALID_ARGUMENT;
    if (src && dstSize >= srcSize) {
        std::memmove(dst, src, srcSize);
        return RESULT_OK;
    }
    // Never leave partial data behind.
    std::memset(dst, 0, dstSize);
    return src ? RESULT_BAD_LENGTH : RESULT_BAD_DATA;
}

int MemCopyOrClear(void* dst, uint32_t dstSize, const void* src, uint32_t srcSize) {
    return MemCopyBounded(dst, dstSize, src, srcSize) == RESULT_OK ? 1 : 0;
}

namespace {
// Unit counts of the W forms as byte counts; a count whose doubling would not
// fit is treated as the largest size, which no real buffer reaches.
uint32_t UnitsToBytes(uint32_t units) { return units > 0x7FFFFFFFu ? 0xFFFFFFFFu : units * 2; }
} // namespace

int MemCopyOrClearW(void* dst, uint32_t dstUnits, const void* src, uint32_t srcUnits) {
    if (srcUnits > 0x7FFFFFFFu) {
        // The source cannot be copied; clear the destination as for a short one.
        if (dst) std::memset(dst, 0, UnitsToBytes(dstUnits));
        return 0;
    }
    return MemCopyOrClear(dst, UnitsToBytes(dstUnits), src, srcUnits * 2);
}

int MemMoveChecked(void* dst, uint32_t dstSize, const void* src, uint32_t srcSize) {
    if (srcSize == 0) return 1;
    if (!dst || !src || dstSize < srcSize) return 0;
    std::memmove(dst, src, srcSize);
    return 1;
}

int MemMoveCheckedW(void* dst, uint32_t dstUnits, const void* src, uint32_t srcUnits) {
    if (srcUnits > 0x7FFFFFFFu) return 0;
    return MemMoveChecked(dst, UnitsToBytes(dstUnits), src, srcUnits * 2);
}

void MemFill(void* buf, int value, uint32_t size) {
    if (!buf || size == 0) return;
    volatile uint8_t* p = static_cast<volatile uint8_t*>(buf);
    const uint8_t v = static_cast<uint8_t>(value);
    // Volatile writes and the read-back keep the fill of memory that is about
    // to be freed from being optimised away.
    do {
        for (uint32_t i = 0; i < size; ++i)
            p[i] = v;
    } while (p[0] != v);
}

void MemSecureZero(void* buf, uint32_t size) { MemFill(buf, 0, size); }

void MemXor(const void* key, void* buf, uint32_t size) {
    if (!key || !buf || size == 0) return;
    const uint8_t* k = static_cast<const uint8_t*>(key);
    uint8_t* b = static_cast<uint8_t*>(buf);
    for (uint32_t i = 0; i < size; ++i)
        b[i] ^= k[i];
}

void MemInvert(void* buf, uint32_t size) {
    if (!buf) return;
    uint8_t* b = static_cast<uint8_t*>(buf);
    for (uint32_t i = 0; i < size; ++i)
        b[i] = static_cast<uint8_t>(~b[i]);
}

void MemReverse(void* buf, uint32_t size) {
    if (!buf || size < 2) return;
    uint8_t* lo = static_cast<uint8_t*>(buf);
    uint8_t* hi = lo + size - 1;
    while (lo < hi) {
        uint8_t t = *lo;
        *lo++ = *hi;
        *hi-- = t;
    }
}

void MemReverseCopy(const void* src, void* dst, uint32_t size) {
    if (!src || !dst || size == 0) return;
    const uint8_t* s = static_cast<const uint8_t*>(src);
    uint8_t* d = static_cast<uint8_t*>(dst);
    for (uint32_t i = 0; i < size; ++i)
        d[i] = s[size - 1 - i];
}

void* MemReverseBlocks(void* buf, uint16_t blockSize, uint32_t total) {
    if (!buf || blockSize == 0 || total == 0 || total % blockSize != 0) return nullptr;
    if (blockSize == 1) return buf;
    uint8_t* p = static_cast<uint8_t*>(buf);
    for (uint32_t off = 0; off < total; off += blockSize)
        MemReverse(p + off, blockSize);
    return p + total;
}

int MemIsFilledWith(const void* buf, int value, uint32_t size) {
    if (!buf) return -1;
    const uint8_t* b = static_cast<const uint8_t*>(buf);
    const uint8_t v = static_cast<uint8_t>(value);
    for (uint32_t i = 0; i < size; ++i) {
        if (b[i] != v) return -1;
    }
    return 0;
}

void StrMaskSlashes(const char* src, char* dst) {
    if (!src || !dst) return;
    for (;; ++src, ++dst) {
        char c = *src;
        *dst = (c == '\\' || c == '/') ? 'A' : c;
        if (c == '\0') break;
    }
}

ResultCode BufCopyOut(const void* src, uint32_t srcSize, void* dst, uint32_t* dstSize) {
    if (!dstSize) return RESULT_INVALID_ARGUMENT;
    if (!dst) {
        *dstSize = srcSize;
        return RESULT_OK;
    }
    if (*dstSize < srcSize) {
        *dstSize = srcSize;
        return RESULT_BUFFER_TOO_SMALL;
    }
    if (srcSize) {
        if (!src) return RESULT_INVALID_ARGUMENT;
        std::memmove(dst, src, srcSize);
    }
    *dstSize = srcSize;
    return RESULT_OK;
}

ResultCode BufCopyOutElements(const void* src, uint32_t count, void* dst, uint32_t* dstCount,
                              uint32_t elementSize) {
    if (!dstCount) return RESULT_INVALID_ARGUMENT;
    if (dst && elementSize != 0 && count > 0xFFFFFFFFu / elementSize)
        return RESULT_INVALID_ARGUMENT;
    if (!dst) {
        *dstCount = count;
        return RESULT_OK;
    }
    if (*dstCount < count) {
        *dstCount = count;
        return RESULT_BUFFER_TOO_SMALL;
    }
    if (count && elementSize) {
        if (!src) return RESULT_INVALID_ARGUMENT;
        std::memmove(dst, src, count * elementSize);
    }
    *dstCount = count;
    return RESULT_OK;
}

ResultCode BufCopyOutString(const char* src, uint32_t length, char* dst, uint32_t* dstSize) {
    if (!dstSize) return RESULT_INVALID_ARGUMENT;
    if (length == 0xFFFFFFFFu) return RESULT_INVALID_ARGUMENT; // length + 1 would wrap
    const uint32_t needed = length + 1;
    if (!dst) {
        *dstSize = needed;
        return RESULT_OK;
    }
    const uint32_t have = *dstSize;
    *dstSize = needed;
    if (have < needed) return RESULT_BUFFER_TOO_SMALL;
    if (length) {
        if (!src) return RESULT_INVALID_ARGUMENT;
        std::memmove(dst, src, length);
    }
    dst[length] = '\0';
    return RESULT_OK;
}
