// Block padding and unpadding.
#include "common/crypto/padding.h"

#include <cstring>

#include "common/base/core.h"

namespace {

bool IsPkcs1Type(uint32_t type) {
    return type == PAD_TYPE1 || type == PAD_TYPE2 || type == PAD_TYPE9;
}

// The data left after unpadding, copied out as the non-ISO types do.
ResultCode CopyPlain(const uint8_t* from, uint32_t n, uint8_t* output, uint32_t* length) {
    if (output && n) std::memmove(output, from, n);
    if (length) *length = n;
    return RESULT_OK;
}

} // namespace

ResultCode PadBlock(const uint8_t* data, uint32_t size, uint32_t type, uint32_t block,
                    uint8_t* output, uint32_t* paddedLength) {
    if ((!data && size != 0) || block == 0) return RESULT_INVALID_ARGUMENT;
    uint32_t padded = 0;
    switch (type) {
    case PAD_ZERO:
        if (block < size) return RESULT_INVALID_ARGUMENT;
        padded = block;
        if (output) {
            if (size) std::memmove(output + (block - size), data, size);
            std::memset(output, 0, block - size);
        }
        break;
    case PAD_TYPE1:
    case PAD_TYPE2:
    case PAD_TYPE9:
        if (size == 0 || block < 4 || size > block - 3) return RESULT_INVALID_ARGUMENT;
        padded = block;
        if (output) {
            const uint32_t filler = block - size - 3;
            std::memmove(output + (block - size), data, size);
            output[0] = 0x00;
            output[1] = uint8_t(type);
            output[block - size - 1] = 0x00;
            if (type == PAD_TYPE2) {
                const ResultCode rc = RandomFillNonZero(output + 2, filler);
                if (rc != RESULT_OK) return rc;
            } else {
                std::memset(output + 2, 0xFF, filler);
            }
        }
        break;
    case PAD_PKCS5: {
        if (block > 255) return RESULT_INVALID_ARGUMENT;
        const uint32_t n = block - size % block;
        if (size > 0xFFFFFFFFu - n) return RESULT_INVALID_ARGUMENT;
        padded = size + n;
        if (output) {
            if (output != data && size) std::memmove(output, data, size);
            std::memset(output + size, int(n), n);
        }
        break;
    }
    case PAD_ISO7816: {
        // The marker is always added, so that unpadding can always find it.
        const uint32_t n = block - size % block;
        if (size > 0xFFFFFFFFu - n) return RESULT_INVALID_ARGUMENT;
        padded = size + n;
        if (output) {
            if (output != data && size) std::memmove(output, data, size);
            output[size] = 0x80;
            std::memset(output + size + 1, 0, n - 1);
        }
        break;
    }
    default:
        return RESULT_INVALID_ARGUMENT;
    }
    if (paddedLength) *paddedLength = padded;
    return RESULT_OK;
}

ResultCode UnpadBlock(const uint8_t* data, uint32_t size, uint32_t type, uint32_t block,
                      uint8_t* output, uint32_t* length) {
    if (!data || size == 0 || block == 0) return RESULT_INVALID_ARGUMENT;
    if (type == PAD_ZERO) {
        if (size != block) return RESULT_INVALID_ARGUMENT;
        uint32_t k = 0;
        while (k < size && data[k] == 0)
            ++k;
        return CopyPlain(data + k, size - k, output, length);
    }
    if (IsPkcs1Type(type)) {
        if (size != block || size < 4) return RESULT_INVALID_ARGUMENT;
        if (data[0] != 0x00 || data[1] != type) return RESULT_BAD_DATA;
        uint32_t i = 2;
        if (type == PAD_TYPE2) {
            // The first zero byte ends the random filler; it must come
            // before the last byte.
            while (i < size && data[i] != 0)
                ++i;
            if (i >= size - 1) return RESULT_BAD_DATA;
        } else {
            while (i < size - 2 && data[i] == 0xFF)
                ++i;
            if (data[i] != 0x00) return RESULT_BAD_DATA;
        }
        return CopyPlain(data + i + 1, size - i - 1, output, length);
    }
    if (type == PAD_PKCS5) {
        // As for padding: a pad byte cannot tell a block of 256 or more.
        if (block > 255 || size % block != 0) return RESULT_INVALID_ARGUMENT;
        const uint32_t n = data[size - 1];
        if (n == 0 || n > size || n > block) return RESULT_BAD_DATA;
        for (uint32_t k = size - n; k < size; ++k) {
            if (data[k] != n) return RESULT_BAD_DATA;
        }
        return CopyPlain(data, size - n, output, length);
    }
    if (type == PAD_ISO7816) {
        if (size % block != 0) return RESULT_INVALID_ARGUMENT;
        uint32_t zeros = 0;
        while (zeros < size && data[size - 1 - zeros] == 0)
            ++zeros;
        // The marker must be there, with at most block - 1 zeros after it.
        if (zeros == size || zeros > block - 1 || data[size - 1 - zeros] != 0x80)
            return RESULT_BAD_DATA;
        return BufCopyOut(data, size - zeros - 1, output, length);
    }
    return RESULT_INVALID_ARGUMENT;
}
