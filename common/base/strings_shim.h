// Stand-in for the bounded text helpers of common/base/strings.h while that
// module is being written; same names and results. Removed when it lands.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

inline int StrCopyA(char* dst, uint32_t capacity, const char* src) {
    if (!dst || !src || capacity == 0) return 0;
    size_t n = std::strlen(src);
    int whole = n < capacity ? 1 : 0;
    if (!whole) n = capacity - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
    return whole;
}

inline int StrAppendA(char* dst, uint32_t capacity, const char* text) {
    if (!dst || !text || capacity == 0) return 0;
    if (!*text) return 1;
    size_t used = strnlen(dst, capacity);
    if (used >= capacity) return 0;
    return StrCopyA(dst + used, capacity - static_cast<uint32_t>(used), text);
}

inline int StrFormatA(char* dst, uint32_t capacity, const char* format, ...) {
    if (!dst || !format || capacity == 0 || capacity > 0x7FFFFFFFu) return 0;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(dst, capacity, format, args);
    va_end(args);
    if (n < 0) {
        dst[0] = '\0';
        return 0;
    }
    return static_cast<uint32_t>(n) < capacity ? 1 : 0;
}
