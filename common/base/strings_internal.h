// Private to the text helpers: the logic shared by the 8-bit and UTF-16
// twins, written once over the character type, and the conversion hooks the
// formatter uses for text of the other width.
#pragma once

#include <cstdint>
#include <type_traits>

#include "common/base/core.h"
#include "common/base/result.h"

namespace strings_detail {

// A character as an unsigned value: bytes are 0..255, never negative.
template <class Ch> inline uint32_t Unit(Ch c) {
    return static_cast<uint32_t>(static_cast<std::make_unsigned_t<Ch>>(c));
}

inline uint32_t FoldLower(uint32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
inline uint32_t FoldUpper(uint32_t c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

inline uint32_t DigitValue(uint32_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0xFFFFFFFFu;
}

const char kHexDigits[] = "0123456789ABCDEF";

template <class Ch> uint32_t Length(const Ch* text) {
    if (!text) return 0;
    uint32_t n = 0;
    while (text[n])
        ++n;
    return n;
}

template <class Ch> uint32_t LengthBounded(const Ch* text, uint32_t max) {
    if (!text) return 0;
    uint32_t n = 0;
    while (n < max && text[n])
        ++n;
    return n;
}

template <class Ch> int Copy(Ch* dst, uint32_t capacity, const Ch* src) {
    if (!dst || !src || capacity == 0) return 0;
    const uint32_t n = LengthBounded(src, capacity);
    const bool cut = n == capacity;
    const uint32_t keep = cut ? capacity - 1 : n;
    for (uint32_t i = 0; i < keep; ++i)
        dst[i] = src[i];
    dst[keep] = 0;
    return cut ? 0 : 1;
}

template <class Ch> int Append(Ch* dst, uint32_t capacity, const Ch* text) {
    if (!dst || !text || capacity == 0) return 0;
    if (!text[0]) return 1;
    // Bounded so that a destination without a NUL in its capacity is never
    // read past its end.
    const uint32_t used = LengthBounded(dst, capacity);
    if (used >= capacity) return 0;
    const int fit = Copy(dst + used, capacity - used, text);
    return fit;
}

template <class Ch> int CompareNoCase(const Ch* a, const Ch* b) {
    const Ch empty = 0;
    if (!a) a = &empty;
    if (!b) b = &empty;
    for (;; ++a, ++b) {
        const uint32_t x = FoldLower(Unit(*a));
        const uint32_t y = FoldLower(Unit(*b));
        if (x != y || x == 0) return static_cast<int>(x) - static_cast<int>(y);
    }
}

template <class Ch> int CompareDifference(const Ch* a, const Ch* b) {
    const Ch empty = 0;
    if (!a) a = &empty;
    if (!b) b = &empty;
    for (;; ++a, ++b) {
        const uint32_t x = Unit(*a);
        const uint32_t y = Unit(*b);
        if (x != y || x == 0) return static_cast<int>(x) - static_cast<int>(y);
    }
}

template <class Ch> Ch* FoldCase(Ch* text, uint32_t n, bool upper) {
    if (!text) return nullptr;
    for (uint32_t i = 0; i < n && text[i]; ++i) {
        const uint32_t c = Unit(text[i]);
        text[i] = static_cast<Ch>(upper ? FoldUpper(c) : FoldLower(c));
    }
    return text;
}

template <class Ch> ResultCode HexEncode(const void* data, uint32_t n, Ch* out, uint32_t* size) {
    if (!data || n == 0 || !size) return RESULT_INVALID_ARGUMENT;
    if (n > (0xFFFFFFFFu - 1) / 2) return RESULT_INVALID_ARGUMENT; // 2n + 1 would wrap
    const uint32_t needed = 2 * n + 1;
    if (!out) {
        *size = needed;
        return RESULT_OK;
    }
    if (*size < needed) {
        *size = needed;
        return RESULT_BUFFER_TOO_SMALL;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < n; ++i) {
        out[2 * i] = static_cast<Ch>(kHexDigits[p[i] >> 4]);
        out[2 * i + 1] = static_cast<Ch>(kHexDigits[p[i] & 0x0F]);
    }
    out[2 * n] = 0;
    *size = needed;
    return RESULT_OK;
}

template <class Ch> ResultCode HexDecode(const Ch* text, int32_t n, void* out, uint32_t* count) {
    if (!text || n == 0 || n < -1 || !count) return RESULT_INVALID_ARGUMENT;
    const uint32_t digits = n == -1 ? Length(text) : static_cast<uint32_t>(n);
    if (digits % 2) return RESULT_BAD_DATA;
    const uint32_t bytes = digits / 2;
    if (!out) {
        *count = bytes;
        return RESULT_OK;
    }
    if (*count < bytes) {
        *count = bytes;
        return RESULT_BUFFER_TOO_SMALL;
    }
    uint8_t* q = static_cast<uint8_t*>(out);
    // The count tracks the bytes written, so that a bad digit leaves the
    // caller knowing how much of the output is valid. A NUL inside the n
    // digits is a bad digit, so the text is never read past it.
    *count = 0;
    for (uint32_t i = 0; i < bytes; ++i) {
        const uint32_t hi = DigitValue(Unit(text[2 * i]));
        if (hi > 15) return RESULT_BAD_DATA;
        const uint32_t lo = DigitValue(Unit(text[2 * i + 1]));
        if (lo > 15) return RESULT_BAD_DATA;
        q[i] = static_cast<uint8_t>(hi * 16 + lo);
        *count = i + 1;
    }
    return RESULT_OK;
}

template <class Ch> int HexIsValid(const Ch* text, int32_t n) {
    if (!text || n == 0 || n < -1) return 0;
    if (n == -1) {
        for (; *text; ++text) {
            if (DigitValue(Unit(*text)) > 15) return 0;
        }
        return 1;
    }
    for (int32_t i = 0; i < n; ++i) {
        if (DigitValue(Unit(text[i])) > 15) return 0; // a NUL ends here too
    }
    return 1;
}

template <class Ch> const Ch* SkipBlanks(const Ch* text) {
    if (!text) return nullptr;
    while (*text && Unit(*text) <= 0x20)
        ++text;
    return text;
}

template <class Ch> const Ch* FindAny(const Ch* text, const Ch* set) {
    for (; *text; ++text) {
        for (const Ch* s = set; *s; ++s) {
            if (*s == *text) return text;
        }
    }
    return nullptr;
}

template <class Ch> uint32_t LineLength(const Ch* text) {
    uint32_t n = 0;
    while (text[n] && text[n] != '\r' && text[n] != '\n')
        ++n;
    return n;
}

} // namespace strings_detail

// Conversion hooks of the formatter, for text of the other width. Each
// converts n units (no NUL needed) and returns the units written to out, or,
// with out null, the units needed; 0 when the conversion fails or out has too
// little room. UTF-16 to the ANSI page (UTF-8 natively, where wchar_t holds
// code points).
uint32_t StrFmtNarrow(const wchar_t* text, uint32_t n, char* out, uint32_t capacity);
#ifdef _WIN32
// The ANSI page to UTF-16.
uint32_t StrFmtWiden(const char* text, uint32_t n, wchar_t* out, uint32_t capacity);

// The one allocating conversion behind the public ones: NUL-terminated text in
// codePage to a new zero-filled UTF-16 block with one unit to spare, which the
// caller frees with MemFree. *units (may be null) := the units written with
// the NUL. 0; the system's error of a failed conversion (87 for a null text,
// never 0); RESULT_INVALID_ARGUMENT when the block's size would not fit 32
// bits; RESULT_OUT_OF_MEMORY. *out is null on every failure.
ResultCode StrAllocWide(const char* text, uint32_t codePage, wchar_t** out, uint32_t* units);
// UTF-16 text to a new block in codePage; the mirror image of StrAllocWide,
// counting bytes.
ResultCode StrAllocNarrow(const wchar_t* text, uint32_t codePage, char** out, uint32_t* bytes);
#endif
